#pragma once

#include "driver/Driver.h"

namespace kq {

/// Reaches one step's record in the driver's "DeviceSpecificData", which exists only once the driver is set up.
class CCalibrationDataReader {
public:
    CCalibrationDataReader(const CDriver& driver, DeviceSpecificEntry entry) : m_driver(driver), m_entry(entry) {}

    std::vector<uint8_t> Read() const { return Property().ReadBinary(); }
    void Write(std::span<const uint8_t> record) const { Property().WriteBinaryString(record.data(), record.size()); }

private:
    ComponentRef Property() const { return m_driver.Lists().deviceSpecificData.ChildAt(m_entry); }

    const CDriver& m_driver;
    const DeviceSpecificEntry m_entry;
};

/// An image with gaps would spoil a calibration.
inline bool IsFitForCalibration(const CProcHead& request) {
    return request.GetResult() == TRequestResult::OK;
}

}  // namespace kq
