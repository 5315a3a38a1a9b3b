// A colour picker over the material palette: a row of the primary colours
// and, below it, the labelled shades (50 to 900) of one of them. It shows the
// chosen colour it is given and reports a click; it never changes the chosen
// colour by itself.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace quavin {

struct MaterialFamily {
    QString name;
    std::array<uint32_t, 10> shades;  // 50, 100, 200 ... 900, opaque ARGB
};

// The nineteen primary colours of the material palette with their shades.
const std::vector<MaterialFamily>& materialPalette();

class MaterialColorPicker : public QWidget {
    Q_OBJECT

public:
    explicit MaterialColorPicker(std::function<void(uint32_t)> onPick, QWidget* parent = nullptr);
    // The colour shown as chosen; when it belongs to a family, that family's
    // shades are shown.
    void setCurrentColor(uint32_t argb);
    uint32_t currentColor() const { return current_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Geometry of the tiles, for painting and hit-testing.
    QRect familyRect(int family) const;
    QRect shadeRect(int shade) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(uint32_t)> onPick_;
    uint32_t current_ = 0;
    int family_ = 5;  // blue until a colour of another family is chosen
};

}  // namespace quavin
