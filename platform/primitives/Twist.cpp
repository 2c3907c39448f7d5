#include "primitives/Twist.h"

#include "primitives/Dispatch.h"
#include "primitives/Rounding.h"

namespace kq::prim {

template <class T>
Status ColorTwist(const Channels<T>& image, Size size, const TwistMatrix& matrix, T max) {
    const Status status = image.Check(size);
    if (status == Status::Ok) {
        RunBuffer<T> buffer;
        ForEachRun(size, [&](Run run) {
            const ChannelRows<T> rows = ReadRun(image, run, buffer);
            VectorLoop(run.count, [rows, matrix, max](int x) {
                const float first = rows[0][x];
                const float second = rows[1][x];
                const float third = rows[2][x];
                const auto mix = [=](const std::array<float, 4>& row) {
                    return RoundToSample(row[0] * first + row[1] * second + row[2] * third + row[3], max);
                };
                rows[0][x] = mix(matrix[0]);
                rows[1][x] = mix(matrix[1]);
                rows[2][x] = mix(matrix[2]);
            });
            WriteRun(image, run, rows);
        });
    }
    return status;
}

template Status ColorTwist(const Channels<std::uint8_t>&, Size, const TwistMatrix&, std::uint8_t);
template Status ColorTwist(const Channels<std::uint16_t>&, Size, const TwistMatrix&, std::uint16_t);

}  // namespace kq::prim
