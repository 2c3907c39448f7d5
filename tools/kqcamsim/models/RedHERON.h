#pragma once

#include "kqcamsim/models/Model.h"

namespace kq::sim {

class RegisterFile;

/// What all of the maker's cameras do with the features of the fragment "RedHERON": binning, test images and the
/// sensor's colour mode. They refuse a change of the payload while they stream, whatever TLParamsLocked says.
class RedHERONModel : public Model {
public:
    using Model::Model;

    void Boot(Device& device) override;
    void Adjust(Device& device, Shot& shot) override;

protected:
    /// The address with the maker's prefix that ends in these three bytes.
    static constexpr os::MacAddress MakerMac(std::uint32_t number) {
        return os::MacAddress{os::kMakerOui} << 24 | number;
    }

    /// The other lines are inputs.
    static void MakeOutputs(RegisterFile& registers, std::initializer_list<const char*> lines);

    static constexpr const char* kMaker = "KELDORAN";
};

}  // namespace kq::sim
