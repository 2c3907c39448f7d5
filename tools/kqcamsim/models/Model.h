#pragma once

#include <map>
#include <memory>

#include "kqcamsim/engine/Picture.h"

namespace kq::sim {

class Device;

struct ModelTraits {
    std::string manufacturer;
    std::string modelName;
    std::string version;
    std::string manufacturerInfo;
    os::MacAddress firstMac = 0;  ///< its cameras have the `macCount` addresses from here
    std::uint32_t macCount = 1;
    std::uint32_t heads = 1;  ///< each has a stream channel
    std::chrono::milliseconds resetDowntime{300};
    std::vector<std::string> fragments;  ///< the files in descriptions/ that make up its description, in order
    /// Its pixel formats, beside the one that it starts in; none: all. A leading '*' stands for the kind of sensor that
    /// the starting format tells, such as "Mono" or "BayerRG".
    std::vector<std::string> formats;
    std::vector<std::string> colourFormats;  ///< those that it has in addition with a colour sensor
};

inline bool HasColourSensor(const CameraConfig& config) {
    return !config.format.starts_with("Mono");
}

/// What sets one kind of camera apart. The object outlives power cycles, so its members are the camera's flash memory.
/// Every function, and every hook that it installs, runs under the device's lock.
class Model {
public:
    explicit Model(ModelTraits traits) : m_traits(std::move(traits)) {}
    virtual ~Model() = default;

    const ModelTraits& Traits() const { return m_traits; }
    /// What the host has stored in the camera, by name.
    std::map<std::string, Bytes>& Files() { return m_files; }

    /// After each power-up, when the standard registers and those of the description are in place: adds registers and
    /// hooks, and sets values.
    virtual void Boot(Device& /*device*/) {}
    /// Whether frames wait for Device::Trigger(). By default: TriggerMode is On for the frame start.
    virtual bool WaitsForTrigger(Device& device);
    /// Changes a frame that has been set up from the standard features.
    virtual void Adjust(Device& /*device*/, Shot& /*shot*/) {}

private:
    const ModelTraits m_traits;
    std::map<std::string, Bytes> m_files;
};

/// Throws std::invalid_argument for an unknown name.
std::unique_ptr<Model> MakeModel(const std::string& name);

std::unique_ptr<Model> MakeGenericModel();
std::unique_ptr<Model> MakePModel();
std::unique_ptr<Model> MakeTwoHeadPModel();
std::unique_ptr<Model> MakeSModel();
std::unique_ptr<Model> MakeXModel();

}  // namespace kq::sim
