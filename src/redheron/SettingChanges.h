#pragma once

#include "gige/GigEFuncBase.h"

namespace kq {

/// What was last written to one sensor head.
struct SensorSnapshot {
    SensorSettingsBlock settings;
    AutoControlSettings autoControl;
    int32_t exposeMode = -1;
    int32_t expose_us = -1;
    int32_t width = 0;  ///< of the images that the head sends now
    int32_t height = 0;
};

/// Tells where a request's wishes differ from what its sensor head holds. Nothing is known of a head that was just
/// opened or found again, or whose last update failed: then everything differs.
class SettingChanges {
public:
    SettingChanges(const CGigEFuncBase::CData& data, const std::optional<SensorSnapshot>& last)
        : m_data(data), m_last(last) {}

    const std::optional<SensorSnapshot>& Last() const { return m_last; }

    template <typename Value>
    bool In(Value SensorSettingsBlock::*field) const {
        return !m_last || m_data.settings.*field != m_last->settings.*field;
    }
    template <typename Value>
    bool In(Value AutoControlSettings::*field) const {
        return !m_last || m_data.autoControl.*field != m_last->autoControl.*field;
    }
    bool InBlock() const { return !m_last || m_data.settings != m_last->settings; }
    bool InGain(size_t index) const {
        return !m_last || m_data.settings.gain_dB[index] != m_last->settings.gain_dB[index];
    }
    bool InExposeMode() const { return !m_last || m_data.exposeMode != m_last->exposeMode; }
    bool InExposure() const { return !m_last || m_data.expose_us != m_last->expose_us; }
    bool InTriggerControl(size_t index) const {
        return !m_last || index >= m_last->settings.triggerControls.size() ||
               m_data.settings.triggerControls[index] != m_last->settings.triggerControls[index];
    }
    /// The camera's exposure mode and its frame trigger depend on each other, and are written together.
    bool InTriggerOrExposeMode() const {
        return In(&SensorSettingsBlock::triggerControls) || In(&SensorSettingsBlock::triggerMode) || InExposeMode();
    }

private:
    const CGigEFuncBase::CData& m_data;
    const std::optional<SensorSnapshot>& m_last;
};

}  // namespace kq
