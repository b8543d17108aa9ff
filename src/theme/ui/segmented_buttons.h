#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

// A choice of one among a few values shown side by side, compact: 13 pt semi-bold labels, the selected segment
// amber with black text, the others the neutral fill with the text colour, a 1 px control-border outline with
// 4 px corners, no hover overlay and no check mark. Choosing a segment selects it and calls onChosen with its
// value when the choice changed. Disabled (setEnabled(false)), it is drawn at 35 % and cannot be chosen.
// Each segment is a button named "segment" whose text is its label.
//
//   auto *where = new SegmentedButtons({{true, QStringLiteral("On the desk")},
//                                       {false, QStringLiteral("App only for now")}},
//                                      m_onDesk, [this](const QVariant &v) { m_onDesk = v.toBool(); rebuild(); });
//   where->setObjectName(QStringLiteral("form-where"));
class SegmentedButtons final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(SegmentedButtons)

public:
    struct Segment {
        QVariant value;
        QString label;
    };
    using OnChosen = std::function<void(const QVariant &value)>;

    SegmentedButtons(const QList<Segment> &segments, const QVariant &selected, OnChosen onChosen,
                     QWidget *parent = nullptr);

    // Refresh: the value shown as selected (none of them when no segment carries it).
    void setSelected(const QVariant &value);
    [[nodiscard]] QVariant selected() const { return m_selected; }
    // Refresh: new labels, e.g. with a mark for a segment that needs attention; the values stay.
    void setLabel(int index, const QString &label);
    // The labels a segment takes in turn ("SongStart", "SongStart  ●"): it is as wide as the widest, and they all
    // start at one place, so a mark that comes and goes moves neither the segment's name nor its neighbours.
    void setLabelsShown(int index, const QStringList &labels);
    [[nodiscard]] QList<QAbstractButton *> segmentButtons() const { return m_buttons; }
    void setOnChosen(OnChosen onChosen) { m_onChosen = std::move(onChosen); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void choose(int index);

    QList<Segment> m_segments;
    QList<QAbstractButton *> m_buttons;
    QVariant m_selected;
    OnChosen m_onChosen;
};
