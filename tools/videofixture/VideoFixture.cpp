// The numbered video writer and reader (see VideoFixture.h).
#include "VideoFixture.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

namespace zavora::videofixture {

namespace {

constexpr int baseWidth = 320;
constexpr int baseHeight = 180;
constexpr int cells = 19;
// The cell count must stay at bits + 3, for the two end cells and the parity. Sixteen bits carry 0
// to 65535.
constexpr int bits = 16;

// Works in fractions of the given size, so the same call places a cell when drawing and when
// reading a scaled picture. At 320 × 180 a cell is about 16.8 wide and covers rows 99 to 171.
QRectF cell(int i, QSizeF size) {
    const double w = size.width() / cells;
    return {i * w, size.height() * 0.55, w, size.height() * 0.4};
}

// The mean grey of a patch a third of a cell wide in the middle of cell `i`.
double grey(const QImage& image, int i) {
    const QRectF c = cell(i, image.size());
    // Staying a sixth of a cell either side of the centre keeps clear of edges blurred by scaling
    // or encoding. For cell 0 at 320 × 180 this gives columns 5 to 11 and rows 123 to 147.
    const int x0 = int(c.center().x() - c.width() / 6);
    const int x1 = int(c.center().x() + c.width() / 6);
    const int y0 = int(c.center().y() - c.height() / 6);
    const int y1 = int(c.center().y() + c.height() / 6);
    double sum = 0;
    int n = 0;
    for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x) {
            sum += qGray(image.pixel(x, y));
            ++n;
        }
    }
    // A patch with no pixel inside the picture reads as 0, which is black.
    return n ? sum / n : 0;
}

}  // namespace

QString ffmpeg() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

QImage frame(int n) {
    // Three bytes a pixel in red, green, blue order, which is what write() announces to ffmpeg as
    // rgb24. The two must change together.
    QImage image(baseWidth, baseHeight, QImage::Format_RGB888);
    image.fill(QColor(46, 52, 58));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    int parity = 0;
    for (int i = 0; i < cells; ++i) {
        bool white = false;
        if (i == 0) white = true;
        else if (i <= bits) white = (n >> (bits - i)) & 1;
        else if (i == bits + 1) white = parity & 1;
        // Counts only the number's own bits, so the total is complete when the loop reaches the
        // parity cell. For n = 5, cells 14 and 16 are white, the count is 2 and the parity cell
        // stays black.
        if (i >= 1 && i <= bits && white) ++parity;
        // Rounding outwards makes neighbours overlap by a column, which the later cell wins. The
        // patches read back lie well inside, so this does not reach them.
        p.fillRect(cell(i, image.size()).toAlignedRect(), white ? Qt::white : Qt::black);
    }
    QFont font;
    font.setPixelSize(64);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 214, 10));
    // The digits keep to the rows above 99, where the code begins, so they never cover a cell.
    p.drawText(QRect(0, 0, baseWidth, int(baseHeight * 0.55)), Qt::AlignCenter, QString::number(n));
    return image;
}

int number(const QImage& picture) {
    if (picture.isNull()) return -1;
    const double white = grey(picture, 0);
    const double black = grey(picture, cells - 1);
    // The end cells must differ by at least 60 grey levels, otherwise the picture is taken to hold
    // no code.
    if (white - black < 60) return -1;
    // The threshold comes from the picture itself, so a change in brightness or contrast moves it
    // too: ends of 230 and 20 put it at 125.
    const double middle = (white + black) / 2;
    int n = 0;
    int ones = 0;
    for (int i = 1; i <= bits; ++i) {
        const bool one = grey(picture, i) > middle;
        n = (n << 1) | (one ? 1 : 0);
        ones += one;
    }
    const bool parity = grey(picture, bits + 1) > middle;
    // One misread bit makes the count of ones disagree with the parity cell and gives −1. Two
    // misread bits cancel out and go unnoticed.
    return (ones & 1) == int(parity) ? n : -1;
}

bool write(const QString& path, const Spec& spec, QString* error) {
    const QString program = ffmpeg();
    if (program.isEmpty()) {
        if (error) *error = QStringLiteral("ffmpeg não está instalado (scripts/setup)");
        return false;
    }
    // ffmpeg applies options to the file named after them, so the raw format, size and rate must
    // come before the "-" that stands for standard input. Raw video has no header to read them
    // from.
    QStringList args = {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-f"), QStringLiteral("rawvideo"),
                        QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
                        QStringLiteral("-s"), QStringLiteral("%1x%2").arg(baseWidth).arg(baseHeight),
                        QStringLiteral("-r"), QString::number(spec.fps),
                        QStringLiteral("-i"), QStringLiteral("-")};
    // The tone is a second input, so it has to be added before any output option. It has no end of
    // its own, and -shortest stops it with the video.
    if (spec.audio) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=220:sample_rate=48000")
             << QStringLiteral("-shortest") << QStringLiteral("-c:a") << QStringLiteral("aac")
             << QStringLiteral("-b:a") << QStringLiteral("64k");
    }
    QString filter = QStringLiteral("scale=%1:%2:flags=neighbor").arg(spec.width).arg(spec.height);
    if (spec.grain) filter += QStringLiteral(",noise=alls=14:allf=t");
    // With yuv420p, libx264 needs an even width and height. Equal key interval bounds and no
    // scene-cut detection keep the keyframes regular, by default at frames 0, 30 and 60.
    args << QStringLiteral("-vf") << filter << QStringLiteral("-c:v") << QStringLiteral("libx264")
         << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-crf")
         << QStringLiteral("20") << QStringLiteral("-g") << QString::number(spec.gop)
         << QStringLiteral("-keyint_min") << QString::number(spec.gop)
         << QStringLiteral("-sc_threshold") << QStringLiteral("0") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p");
    // The buffer is two seconds of the highest rate: a bound of 8 gives 8M and 16M.
    if (spec.maxMbits > 0)
        args << QStringLiteral("-maxrate") << QStringLiteral("%1M").arg(spec.maxMbits)
             << QStringLiteral("-bufsize") << QStringLiteral("%1M").arg(2 * spec.maxMbits);
    // The stored rotation and a later start are written when the encoded stream is copied into a
    // second file (this ffmpeg drops the rotation while encoding).
    const bool copied = spec.rotation != 0 || spec.startSeconds != 0;
    // The suffix ends in .mp4 because ffmpeg picks the container from the file name.
    const QString encoded = copied ? path + QStringLiteral(".encoded.mp4") : path;
    args << encoded;
    QProcess ff;
    ff.setProcessChannelMode(QProcess::SeparateChannels);
    ff.start(program, args);
    if (!ff.waitForStarted(30000)) {
        if (error) *error = ff.errorString();
        return false;
    }
    for (int i = 0; i < spec.frames; ++i) {
        const QImage f = frame(i);
        // Sent row by row because QImage may pad each row to a multiple of four bytes, and padding
        // would shift every later pixel. A row here is 960 bytes.
        for (int y = 0; y < f.height(); ++y)
            ff.write(reinterpret_cast<const char*>(f.constScanLine(y)), f.width() * 3);
        // The wait also returns false when nothing is left to write, so it counts as a failure
        // only while bytes remain.
        if (!ff.waitForBytesWritten(60000) && ff.bytesToWrite() > 0) break;
    }
    // The end of the input tells ffmpeg that no more frames follow. Without it the program would
    // go on waiting and never finish the file.
    ff.closeWriteChannel();
    ff.waitForFinished(600000);
    if (ff.exitStatus() != QProcess::NormalExit || ff.exitCode() != 0) {
        if (error) *error = QString::fromLocal8Bit(ff.readAllStandardError()).trimmed();
        return false;
    }
    if (!copied) return true;
    // Copies the streams without encoding again, so the pictures and keyframes stay as they were.
    QStringList copyArgs = {QStringLiteral("-y"), QStringLiteral("-loglevel"),
                            QStringLiteral("error"), QStringLiteral("-i"), encoded,
                            QStringLiteral("-c"), QStringLiteral("copy")};
    if (spec.rotation)
        copyArgs << QStringLiteral("-metadata:s:v:0") << QStringLiteral("rotate=%1").arg(spec.rotation);
    // Shifts every timestamp by the same amount: 2.5 puts the first frame at 2.5 s.
    if (spec.startSeconds != 0)
        copyArgs << QStringLiteral("-output_ts_offset") << QString::number(spec.startSeconds);
    QProcess copy;
    copy.start(program, copyArgs << path);
    copy.waitForFinished(120000);
    // Removed before the result is checked, so the intermediate file goes whether or not the copy
    // worked.
    QFile::remove(encoded);
    if (copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0) {
        if (error) *error = QString::fromLocal8Bit(copy.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

}  // namespace zavora::videofixture
