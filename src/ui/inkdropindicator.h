// The busy indicator of the status area: two drops that swell and shrink in
// turn, 20 px square. It animates only while visible.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace quavin {

class InkDropIndicator : public QWidget {
    Q_OBJECT

public:
    explicit InkDropIndicator(QColor colour, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor colour_;
    QTimer timer_;
    QElapsedTimer clock_;
};

}  // namespace quavin
