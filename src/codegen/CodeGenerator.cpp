#include "codegen/CodeGenerator.h"

#include "codegen/SourceText.h"
#include "foundation/Environment.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/PropertyErrors.h"

namespace kq {
namespace {

enum class Entry { OutputFileName, GenerateCode, LastResult };

std::string OutputFolder() {
    std::string folder;
    GetEnvVar("KQSTRATA_ACQUIRE_DIR", &folder);
    if (folder.empty()) {
        GetEnvVar("KQSTRATA_ACQUIRE_SOURCE_DIR", &folder);
    }
    return folder;
}

void Put(const CFilePtr& file, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file.Get());  // a failure shows when the file is closed
}

/// Vendor, model and major version. Its file name keeps every run of underscores, as it always has; the namespace
/// made from it does not.
std::string DeviceText(const GenApi::IDeviceInfo& camera) {
    return FormatString("%s_%s_%d", camera.GetVendorName().c_str(), camera.GetModelName().c_str(),
                        camera.GetDeviceVersion().major);
}

}  // namespace

CodeGenerator::CodeGenerator(ComponentRef parent, IntOrEnum position, ComponentRef interfaceLayout,
                             const GenApi::IDeviceInfo& camera, LogMsgWriter& logger, SelectLists selectLists)
    : m_interfaceLayout(interfaceLayout),
      m_deviceName(MakeIdentifier(DeviceText(camera))),
      m_logger(logger),
      m_selectLists(std::move(selectLists)) {
    const ComponentRef list = AddList(
        parent, {.name = "CodeGeneration",
                 .position = position,
                 .flags = ComponentFlag::Readable,
                 .doc = "This list contains features that can be used to create C++ wrapper code classes from the "
                        "GenICam XML file used to open this device for the interface layout used for opening."});
    AddString(list,
              {.name = "OutputFileName",
               .position = Entry::OutputFileName,
               .value = FormatString("%s/kqSTRATA_CPP/kqSTRATA_acquire_%s_%s.h", OutputFolder().c_str(),
                                     interfaceLayout.ReadAsString().c_str(),
                                     ReplaceNonIdentifierChars(DeviceText(camera)).c_str()),
               .doc = "This property must contain a valid file name when starting the code generation process. After a "
                      "successful code generation this file will contain all the generated wrapper code."});
    AddMethod<&CodeGenerator::OnGenerateCode>(list, *this,
                                              {.name = "GenerateCode@i",
                                               .position = Entry::GenerateCode,
                                               .doc = "Calling this function will create wrapper code that maps "
                                                      "GenICam features to kqSTRATA Acquire properties."});
    AddString(list, {.name = "LastResult",
                     .position = Entry::LastResult,
                     .flags = ComponentFlag::ReadOnlyFixed,
                     .doc = "This property will contain the result of the last code generation run."});
    SetTreeVisibility(list, Visibility::Guru);
}

int CodeGenerator::OnGenerateCode(const MethodCall& call) const {
    const ComponentRef lastResult = call.method.EntryAt(Entry::LastResult);
    try {
        const std::string fileName = call.method.EntryAt(Entry::OutputFileName).ReadString();
        WriteHeader(fileName);
        lastResult.WriteString("Successfully generated code. Result has been written to file " + fileName);
        return errNone;
    } catch (const Ekq& exception) {
        lastResult.WriteString(exception.what());
        return exception.Code();
    } catch (const GenICam::GenericException& exception) {
        lastResult.WriteString(exception.what());
        return errOperationFailed;
    }
}

void CodeGenerator::WriteHeader(const std::string& fileName) const {
    if (fileName.empty()) {
        throw EInvalidInputParameter("No file name specified");
    }
    CFilePtr file(fileName, "w");
    if (!file) {
        const std::string message = "Failed to create file " + fileName;
        m_logger.logError("%s: %s.\n", "kq::CGigEFunc::OnGenerateCode", message.c_str());
        throw EInvalidInputParameter(message);
    }
    CodeGenerationContext context(m_interfaceLayout.ReadAsString(), m_deviceName, IncludeGuardFor(fileName));
    Put(file, context.Prologue());
    m_selectLists(context);
    Put(file, context.Body());
    if (!file.Close()) {
        throw EDriver("Failed to write file " + fileName + ": " + GetSystemErrorText(errno), errOperationFailed);
    }
}

}  // namespace kq
