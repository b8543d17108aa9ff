#pragma once

#include <QFrame>

class QVBoxLayout;

// A framed box: surface fill, a 1 px panel-border outline and 10 px corners around one child, with the given inner
// spacing. The child may be set later or replaced (the old one is deleted).
//
//   auto *details = new Panel(form, 16);
class Panel final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY(Panel)

public:
    explicit Panel(QWidget *child = nullptr, int padding = 16, QWidget *parent = nullptr);

    void setChild(QWidget *child);
    [[nodiscard]] QWidget *child() const { return m_child; }
    void setPadding(int padding);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_child = nullptr;
};
