// The QR code of an authenticator-app enrolment, made with libqrencode (error correction level
// M, the text's UTF-8 bytes) and drawn pixel-sharp: every module is the same whole number of
// device pixels, inside a quiet zone of four modules, black on white whatever the appearance (a
// phone's camera reads it in both).
//
// `QRCodeView` draws the code as large as its frame allows on a white rounded square; when the
// text cannot be encoded it says "QR indisponível: use o código ao lado." instead. The text (a
// provisioning address holding the secret) is never logged.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

namespace zavora {

namespace QRCode {

constexpr int quietZone = 4;  // modules of white around the code

struct Matrix {
    int size = 0;            // modules on a side
    std::vector<bool> dark;  // row after row
    bool at(int x, int y) const {
        return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)];
    }
};

// The modules of the text; none when it cannot be encoded (empty or too long).
std::optional<Matrix> encode(const QString& text);
// The whole number of pixels a module takes so that the code and its quiet zone fit `side`
// pixels (at least 1).
int modulePixels(int size, int side);
// The code with its quiet zone, `module` pixels a module; a null image when it cannot be encoded.
QImage image(const QString& text, int module);
QImage image(const Matrix& matrix, int module);

inline const QString unavailable = QStringLiteral("QR indisponível: use o código ao lado.");

}  // namespace QRCode

class QRCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QRCodeView(QWidget* parent = nullptr);

    void setText(const QString& text);
    bool hasCode() const { return m_matrix.has_value(); }

    QSize sizeHint() const override { return {180, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QRCode::Matrix> m_matrix;
};

}  // namespace zavora
