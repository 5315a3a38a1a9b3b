/*
 * A Qt layout that wraps its items onto lines. setGeometry and heightForWidth both go through
 * arrange: one places the items and the other only measures, so the height reported for a width is
 * the height the placement uses. The layout owns the QLayoutItems passed to addItem and deletes
 * them in its destructor.
 */
#include "flowlayout.h"

#include <QWidget>

namespace quavin {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}
int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}
QLayoutItem* FlowLayout::itemAt(int index) const {
    // QList::value gives nullptr past the end, which QLayout expects from itemAt.
    return items_.value(index);
}
QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}
Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}
bool FlowLayout::hasHeightForWidth() const {
    return true;
}
int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // This is the widest and tallest single item, since one item alone can fill a line.
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One line when there is room for it.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        width += (width > 0 ? hSpacing_ : 0) + item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem* item;
        QSize size;
    };
    QList<Placed> line;
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // The lambda captures y and lineHeight by reference, so it must run before they move on to the
    // next line. For example, an item 20 px tall in a 32 px line is placed 6 px down.
    const auto flush = [&] {
        if (apply) {
            int left = area.x();
            for (const Placed& p : line) {
                p.item->setGeometry(
                    QRect(QPoint(left, y + (lineHeight - p.size.height()) / 2), p.size));
                left += p.size.width() + hSpacing_;
            }
        }
        line.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        QSize size =
            item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
        size.setWidth(qMin(size.width(), area.width()));
        // right() is one less than x + width, hence the +1. A line that is still empty takes its
        // item even when the item is too wide. With 300 px of width, spacing 16 and items 120 px
        // wide, the third item would start at 272, end past 300, and wrap.
        if (!line.isEmpty() && x + size.width() > area.right() + 1) {
            flush();
            y += lineHeight + vSpacing_;
            x = area.x();
            lineHeight = 0;
        }
        line.append({item, size});
        x += size.width() + hSpacing_;
        lineHeight = qMax(lineHeight, size.height());
    }
    flush();
    const QMargins m = contentsMargins();
    // y already includes the top margin, so an empty layout returns just the top and bottom
    // margins.
    return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace quavin
