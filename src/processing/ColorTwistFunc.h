#pragma once

#include "filters/FltColorTwist.h"
#include "processing/ImageProcFunc.h"

namespace kq {

/// Applies the product of an input correction, a free twist and an output correction. The change handler keeps that
/// product in the setting's "ColorTwistResultingMatrixRow" properties, from where the requests take it.
class CColorTwistFunc final : public CWorkerFunc<CFltColorTwist> {
public:
    explicit CColorTwistFunc(CDriver& driver);

private:
    void ReadSetting(const CProcHead& request, CData& data) override;
    int ColorTwistFeatureChanged(ComponentRef changed) const;
};

}  // namespace kq
