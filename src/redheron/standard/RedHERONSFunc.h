#pragma once

#include "redheron/standard/RedHERONStandardFunc.h"

namespace kq {

struct LocalFile;

/// The device element of the -S cameras, whose lines are those of a fixed 12-pin connector.
class CRedHERONSFunc final : public CRedHERONStandardFunc {
public:
    enum class FlashFileType { None, Description, FPGA };

    static constexpr uint32_t kFlashSectorSize = 0x20000;

    explicit CRedHERONSFunc(CDriver& driver) : CRedHERONStandardFunc(driver) { Construct(); }
    ~CRedHERONSFunc() override { Cleanup(); }

    RawFormat GetRawFormat(ComponentRef setting) override;

    /// Where the sectors begin that hold a file of that type.
    static std::vector<uint32_t> GetFlashSectorTable(FlashFileType type);

private:
    void CreateBaseCustom(ComponentRef camera) override;
    double GetOffsetMinimum_pc() const override { return -100.0; }
    void CreateIOSubSystem() override;
    void WriteTriggerSourceValue(ComponentRef source, const IOLineInfo& line) const override;
    void UpdateTriggerPropertyFlags(ComponentRef camera) const override;

    /// Writes a command word after which the camera restarts, and answers WaitForDeviceAfterReset(); the error listener
    /// stays off. A camera that refuses the word gives the producer's error.
    int ExecuteSaveCommandAndWait(uint32_t address, uint32_t value);

    // p/FlashUpload.cpp
    int OnDoFileUpload(const MethodCall& call) override;
    void WriteToFlash(FlashFileType type, const LocalFile& file);

    CCriticalSection m_flashLock;  // one upload at a time: the erasing and writing of two would interleave
};

}  // namespace kq
