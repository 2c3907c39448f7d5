#pragma once

#include "chain/FuncObj.h"

namespace kq {

/// The chain's last element: it sees that the image lies in memory that stays valid until the client unlocks the
/// request, copying only when it must, and hands the request back to the driver. When it throws it has not done so.
class CBufferFunc final : public CFuncObj {
public:
    explicit CBufferFunc(CDriver& driver) : CFuncObj(driver) {}

    int Execute(CProcHead& request) override;

private:
    std::unique_ptr<CFuncObjData> CreateData() override { return nullptr; }
    void MoveToLastingMemory(CProcHead& request) const;
};

}  // namespace kq
