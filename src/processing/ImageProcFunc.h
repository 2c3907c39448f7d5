#pragma once

#include <functional>
#include <string>
#include <variant>

#include "chain/FuncObj.h"
#include "chain/image/FltBase.h"
#include "driver/Driver.h"
#include "processing/Entries.h"

namespace kq {

/// For features that are hidden when they are created.
constexpr uint32_t kHiddenProperty = ComponentFlag::ReadWriteFixed | ComponentFlag::Invisible;

/// For the switches that list "On" first.
inline constexpr Choice kOnOff[] = {{"On", 1}, {"Off", 0}};

/// Shows or hides a component and everything below it.
void SetTreeVisible(ComponentRef start, bool visible);

/// Base of the processing steps. A step's constructor creates its features in the setting template; Prepare() hands a
/// setting's values to the request's own worker, and Execute() runs that worker without reading a property.
///
/// Change handlers run on the thread that writes a property, for whichever setting holds it. Executions of one step
/// follow each other; whatever else a step shares between requests needs a lock that no property call is made under.
class CImageProcFunc : public CFuncObj {
public:
    /// The documentation of the list "Channel-<channel>".
    static std::string GetChannelDescription(int channel, bool withBayer);

protected:
    using CFuncObj::CFuncObj;

    /// "ImageProcessing" and "ImageDestination" of the setting template.
    ComponentRef ProcessingTemplate() const;
    ComponentRef DestinationTemplate() const;
    /// Creates the list "Channel-<channel>", of a fixed size.
    static ComponentRef AddChannelList(ComponentRef channels, int channel, IntOrEnum entryCount, bool withBayer);
    /// In the request's setting.
    static ComponentRef EntryOf(const CProcHead& request, ImageProcessingEntry entry);
    static ComponentRef EntryOf(const CProcHead& request, ImageDestinationEntry entry);

    /// Creates the method, for AttachCallback(), that calls `Member(changed component)` on `step`.
    template <auto Member, typename Step>
    static ComponentRef AddHandler(Step& step, const char* nameAndSignature) {
        return AddMethod<Member>(step.Driver().Templates().callbacks, step, {.name = nameAndSignature});
    }

    /// The same, but a call without its context or its component is answered with `kRefusal`.
    template <auto Member, int kRefusal, typename Step>
    static ComponentRef AddPlainHandler(Step& step, const char* nameAndSignature) {
        const MethodHandler handler = [](ComponentHandle method, void* user, const ParameterCell* context,
                                         size_t contextCount, ParameterCell* parameters, size_t count) -> intptr_t {
            if (ContextObject<Step>(context, contextCount) == nullptr || parameters == nullptr || count == 0) {
                return kRefusal;
            }
            return detail::MethodStub<Member, Step>(method, user, context, contextCount, parameters, count);
        };
        return step.Driver().Templates().callbacks.CreateMethod(nameAndSignature, handler, {{PointerCell(&step)}},
                                                                ComponentFlag::Readable);
    }

    /// Logs a handler's failure, and answers its code for the library to pass on to the writer.
    int LogHandlerFailure(const char* function, const Ekq& exception) const;

    /// Before the elements in front are prepared: they are to deliver what an enabled worker accepts.
    static void AskForFormatsOf(const CFltBase& worker, CProcHead& request);
    /// Once in each preparation, so that the last image of the request can go straight into the client's memory.
    static void CountOutputOf(const CFltBase& worker, CProcHead& request);
    /// The worker's result becomes the request's image.
    void Run(CFltBase& worker, CProcHead& request) const;

    /// For InstallBuffer(): lays the request's image out as a worker would leave it. What is not given stays.
    struct ImageChange {
        std::optional<TBufferPixelFormat> format;
        std::optional<int> width;
        std::optional<int> height;
    };
    void ReinstallImage(CProcHead& request, const ImageChange& change) const;
};

/// A step with one worker, and `Notes` beside it, for each request.
template <typename Worker, typename Notes = std::monostate>
class CWorkerFunc : public CImageProcFunc {
public:
    /// Suits a step that leaves the format as it is, and whose worker does not depend on it.
    int Prepare(CProcHead& request) override {
        const Worker& worker = UpdatedData(request).worker;
        AskForFormatsOf(worker, request);
        CountOutputOf(worker, request);
        return CFuncObj::Prepare(request);
    }

    int Execute(CProcHead& request) override {
        Run(DataOf(request).worker, request);
        return ExecuteNext(request);
    }

protected:
    struct CData : CFuncObjData {
        template <typename... Shared>
        explicit CData(Shared&... shared) : worker(shared...) {}

        Worker worker;
        Notes notes{};
    };

    /// Every worker is constructed from `shared`, which may be members of the step that are not constructed yet.
    template <typename... Shared>
    explicit CWorkerFunc(CDriver& driver, Shared&... shared)
        : CImageProcFunc(driver), m_createData([&shared...] { return std::make_unique<CData>(shared...); }) {}

    /// Takes the step's features from the request's setting, and enables or disables the worker. The data keeps them
    /// from one image to the next: this is called only when the setting is another one, or has changed.
    virtual void ReadSetting(const CProcHead& request, CData& data) = 0;

    CData& DataOf(const CProcHead& request) { return GetData<CData>(request.Number()); }

    /// For Prepare(): the data, after ReadSetting() if that is due.
    CData& UpdatedData(const CProcHead& request) {
        CData& data = DataOf(request);
        if (request.SettingChanged()) {
            ReadSetting(request, data);
        }
        return data;
    }

private:
    std::unique_ptr<CFuncObjData> CreateData() override { return m_createData(); }

    const std::function<std::unique_ptr<CFuncObjData>()> m_createData;
};

}  // namespace kq
