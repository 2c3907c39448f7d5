#include <kqSTRATA_CPP/kqSTRATA_acquire.h>

#include <iostream>

using namespace kqSTRATA::acquire;

int main() try {
    DeviceManager manager;
    if (manager.devices().empty()) {
        std::cerr << "no camera found\n";
        return 1;
    }
    Device* camera = manager.devices().front();
    Property(camera->driverData().child("ImagingSubsystem/Setting/Base/ImageDestination/PixelFormat"))
        .writeText("Mono8");  // a value that the camera or the driver refuses throws, with their code

    const FunctionInterface capture(camera);
    for (int frame = 0; frame < 10; ++frame) {
        while (capture.requestImage()) {  // keep every free request queued
        }
        const std::optional<Request> request = capture.waitForImage(5000);  // goes back to the driver with its scope
        if (!request || !request->isOK()) {
            std::cerr << (request ? request->result() : "no answer") << '\n';
            return 1;
        }
        const Image image = request->image();
        std::cout << image.width << 'x' << image.height << ", first pixel " << int{image.data[0]} << '\n';
    }
} catch (const Exception& failure) {
    std::cerr << failure.what() << '\n';
    return 1;
}
