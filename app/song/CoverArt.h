#pragma once
// A song's cover art on its way from a picked image file into the song
// package: read with the image reader's allocation limit kept (a huge or
// crafted file is refused, not loaded), scaled so that its longer side is at
// most 600 (never enlarged), flattened onto black where it has alpha, and
// encoded as JPEG at quality 85. The image picker is an interface, so tests
// pick files without a dialog.
#include "platform/core/Result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace vellor::song {

inline constexpr int kCoverMaxSide = 600;
inline constexpr int kCoverJpegQuality = 85;

// The image in a file, or why it cannot be read (too large, not an image).
Result<QImage> readImageFile(const QString& path);

// The size an image of `size` is stored at: scaled by
// min(max / width, max / height) when either side exceeds `max`.
QSize coverSize(QSize size, int max = kCoverMaxSide);
QImage scaledCover(const QImage& image, int max = kCoverMaxSide);

// JPEG data of the image (alpha flattened onto black); empty on failure.
QByteArray encodeCover(const QImage& image);

// Asks the user for one image file.
class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    // `done` gets the chosen file, or none when the choice was cancelled.
    virtual void pickImage(std::function<void(std::optional<QString>)> done) = 0;
};

} // namespace vellor::song
