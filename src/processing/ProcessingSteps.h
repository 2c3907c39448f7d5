#pragma once

namespace kq {

class CDriver;

/// Creates all processing steps and links them behind the device element; for CDriver::CreateProcessingChain().
void InsertProcessingSteps(CDriver& driver);

}  // namespace kq
