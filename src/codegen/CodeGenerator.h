#pragma once

#include <functional>
#include <string>

#include "codegen/CodeGenerationContext.h"
#include "foundation/Handlers.h"

namespace kq {

/// The list "CodeGeneration": its method writes a C++ header that wraps the open camera's features in client classes.
/// A run takes place on the calling client's thread, takes no lock and keeps no state.
class CodeGenerator {
public:
    /// Calls CodeGenerationContext::GenerateListCode() for each list that is to become a class.
    using SelectLists = std::function<void(CodeGenerationContext&)>;

    /// Creates the list in `parent`. `interfaceLayout` is the device's entry of that name.
    CodeGenerator(ComponentRef parent, IntOrEnum position, ComponentRef interfaceLayout,
                  const GenApi::IDeviceInfo& camera, LogMsgWriter& logger, SelectLists selectLists);
    CodeGenerator(const CodeGenerator&) = delete;
    CodeGenerator& operator=(const CodeGenerator&) = delete;

    LogMsgWriter& Logger() const { return m_logger; }

private:
    int OnGenerateCode(const MethodCall& call) const;
    void WriteHeader(const std::string& fileName) const;

    const ComponentRef m_interfaceLayout;
    const std::string m_deviceName;  // the namespace of the generated code: a valid identifier
    LogMsgWriter& m_logger;
    const SelectLists m_selectLists;
};

}  // namespace kq
