// The shot table of the section view: one row per shot in recorded order, each
// value in the unit a caver reads it in (metres, degrees, degrees C, the time of
// day), with the unit in the column header.
#pragma once

#include <QAbstractTableModel>

#include "section.h"

namespace quavin {

class SectionShotTable : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        From,
        To,
        Type,
        Length,
        HeadingIn,
        HeadingOut,
        PitchIn,
        PitchOut,
        DepthIn,
        DepthOut,
        Left,
        Right,
        Up,
        Down,
        Temperature,
        Time,
        Marker,
        ColumnCount
    };

    explicit SectionShotTable(QObject* parent = nullptr);

    // Shows the shots of `section`, which the caller keeps alive while shown.
    void setSection(const Section* section);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The text of one cell, as shown.
    QString cellText(int row, int column) const;

private:
    const Section* section_ = nullptr;
};

}  // namespace quavin
