// The shot table of the section view: one row per shot in order (deleted
// shots too, struck through, so they can be restored; the part a split cut
// off follows the first), each value in the unit a caver reads it in (metres,
// degrees, degrees C, the time of day), with the unit in the column header.
// Readings and the note are editable; the model stores nothing itself: an
// edit goes to the editor function, which applies it as a correction or
// says why not. Corrected cells, hints and station notes come with roles.
#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "correctedsection.h"
#include "section.h"

namespace quavin {

// Something in a shot worth a second look; never applied by itself.
struct TableHint {
    std::optional<ShotField> field;  // the cell; nothing: the whole shot
    QString reason;
};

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
        Note,
        ColumnCount
    };
    enum Role {
        CorrectedRole = Qt::UserRole + 1,  // bool: the cell differs from the reading
        HintRole,                          // QString: why the cell is worth a look
        DeletedRole,                       // bool: the row's shot is deleted
    };
    // Applies `text` typed into a field of the shot of `row`; the reason when refused.
    using Editor = std::function<std::optional<QString>(int row, ShotField field, QString text)>;

    explicit SectionShotTable(QObject* parent = nullptr);

    // Shows the shots of `section` as downloaded (copied), nothing corrected.
    void setSection(const Section* section);
    // Shows a corrected section: its parts in order (shared, never changed).
    // With the same rows as before only the rows that differ are redrawn.
    using SharedParts = std::shared_ptr<const std::vector<CorrectedSection>>;
    void setParts(SharedParts parts);
    // The hints of each row (parallel to the rows); empty for none. Only the
    // rows whose hints differ are redrawn.
    void setHints(std::vector<std::vector<TableHint>> hints);
    void setEditor(Editor editor) { editor_ = std::move(editor); }
    // Cells open an editor only while corrections can be made.
    void setEditable(bool editable) { editable_ = editable; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The text of one cell, as shown.
    QString cellText(int row, int column) const;
    // The shot of a row and the part it belongs to; null outside the table.
    const CorrectedShot* shotAt(int row) const;
    int partOf(int row) const;
    // The station a row's shot starts at, within its part; nothing when deleted.
    std::optional<int> stationOf(int row) const;
    const std::vector<CorrectedSection>& parts() const { return *parts_; }
    // The field a column edits; nothing for the columns that are not readings.
    static std::optional<ShotField> fieldOf(int column);
    static int columnOf(ShotField field);

signals:
    // An edit was refused; the cell keeps its value.
    void refused(const QModelIndex& index, const QString& reason);

private:
    struct RowRef {
        int part = 0;
        std::size_t shot = 0;                // index in the part's shots
        std::optional<std::size_t> station;  // index in the part's live shots
    };
    void rebuildRows();
    // Redraws rows first..last (inclusive) in every column; nothing when first > last.
    void rowsChanged(int first, int last);
    QString tooltip(int row, int column) const;

    SharedParts parts_ = std::make_shared<const std::vector<CorrectedSection>>();
    std::vector<RowRef> rows_;
    std::vector<std::vector<TableHint>> hints_;
    Editor editor_;
    bool editable_ = true;
};

}  // namespace quavin
