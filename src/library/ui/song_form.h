#pragma once

#include "library/song.h"
#include "theme/ui/coalesced_refresh.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class ConsoleLink;
class LibraryStore;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class DeskButton;
class SongEdits;

// The form in which the operator makes a new song or edits every field of one. It checks what is typed as it
// is typed, says what the desk will do with the edit, and on Save hands everything to one song-edits operation;
// a problem that operation answers stays in the form with everything typed. Enter in a field saves nothing.
class SongForm final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SongForm)

public:
    // No song: a new one.
    SongForm(SongPtr song, SongEdits &edits, LibraryStore &store, ConsoleLink &link, QWidget *parent = nullptr);

    // Show the form over the screen's window, through its dialog service; done runs when it closes.
    static SongForm *newSong(QWidget *screen, SongEdits &edits, LibraryStore &store, ConsoleLink &link,
                             std::function<void()> done = {});
    static SongForm *editSong(QWidget *screen, const SongPtr &song, SongEdits &edits, LibraryStore &store,
                              ConsoleLink &link, std::function<void()> done = {});

    // --- What the form reads of its fields and the desk (read afresh at every refresh) -----------------------

    [[nodiscard]] bool isNew() const { return m_isNew; }
    [[nodiscard]] bool isDesk() const;
    [[nodiscard]] int fps() const;
    // The BPM: 0 for an empty field of an app-only song, 1 to 400 as typed, else none.
    [[nodiscard]] std::optional<int> bpmValue() const;
    struct NumberValue {
        bool usable = false;
        std::optional<int> number;
        friend bool operator==(const NumberValue &, const NumberValue &) = default;
    };
    [[nodiscard]] NumberValue numberValue() const;
    [[nodiscard]] std::optional<double> startValue() const;
    // "m" or "m:ss" with seconds below 60, to seconds; none for anything else.
    [[nodiscard]] static std::optional<int> parseLength(const QString &text);
    [[nodiscard]] bool lacksDeskTimecode() const;
    [[nodiscard]] bool offersNewTimecode() const;
    [[nodiscard]] bool deskFieldsChanged() const;
    [[nodiscard]] bool needsDeskLink() const;
    [[nodiscard]] bool keptForLater() const;
    [[nodiscard]] QString deskNumber() const;
    [[nodiscard]] QString deskNote() const;
    [[nodiscard]] std::optional<QString> problem() const;
    [[nodiscard]] const std::optional<QString> &saveProblem() const { return m_saveProblem; }
    [[nodiscard]] bool onDeskChoice() const { return m_onDesk; }

    // Hands the form to the song edits; no problem closes the form.
    void save();
    // Brings every child in line with the fields and the desk, keeping what is typed and the focus.
    void refresh();

    // After a successful save or Cancel.
    std::function<void()> onClose;

    static constexpr int formWidth = 500;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void buildTitle(QVBoxLayout *layout);
    void buildWhere(QVBoxLayout *layout);
    void buildNameAndNumbers(QVBoxLayout *layout);
    void buildStart(QVBoxLayout *layout);
    void buildAppOnly(QVBoxLayout *layout);
    void buildProblem(QVBoxLayout *layout);
    [[nodiscard]] QScrollArea *buildScroll(QWidget *body);
    [[nodiscard]] QWidget *buildFooter();
    void setOnDesk(bool onDesk);
    void typed();
    [[nodiscard]] QString nameText() const;

    SongEdits &m_edits;
    LibraryStore &m_store;
    ConsoleLink &m_link;
    const bool m_isNew;
    SongPtr m_song; // a scratch song for a new one, never added to the library
    bool m_onDesk = false;
    std::optional<QString> m_saveProblem;
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};

    QLineEdit *m_name = nullptr;
    QLineEdit *m_bpm = nullptr;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_start = nullptr;
    QLineEdit *m_key = nullptr;
    QLineEdit *m_length = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QCheckBox *m_makeTimecode = nullptr;
    QWidget *m_makeTimecodeBox = nullptr; // the tick with its label

    QScrollArea *m_scroll = nullptr;
    QWidget *m_where = nullptr;
    QPushButton *m_whereDesk = nullptr;
    QPushButton *m_whereApp = nullptr;
    QLabel *m_whereReason = nullptr;
    QWidget *m_numberBox = nullptr;
    QWidget *m_readOnlyBox = nullptr;
    QLabel *m_readOnly = nullptr;
    QLabel *m_startLabel = nullptr;
    QLabel *m_noDeskTimecode = nullptr;
    QLabel *m_deskNote = nullptr;
    QLabel *m_problem = nullptr;
    DeskButton *m_save = nullptr;
};
