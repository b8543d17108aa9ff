/*
 * Exercises the scan page through mouse clicks against a scripted fake desk, checking what the
 * page shows and what reaches the desk. A test usually puts the desk on a showfile, calls
 * openPage, then scan, which scripts the desk's answer, presses the button and pumps events until
 * the plan's rows are up. Later steps edit the plan, convert it, or feed desk messages straight
 * into sync to change the state under the page. Widgets are found by object name, so renaming one
 * in the page breaks these lookups. Failed transfers run as parameterised cases that expect the
 * same text on the page and in the log.
 */
#include "desk_pages_fixture.h"

#include "support/failed_transfers.h"
#include "support/link_log.h"
#include "support/named_rows.h"
#include "sync/ui/existing_songs_screen.h"

#include <QCheckBox>
#include <QLabel>

namespace {

// The verb under which the fake desk's script holds the scan's answer. scan() and the failure
// helpers share it so that both act on the same transfer.
const QString scanVerb = QStringLiteral("scanshow");

// The Scan for Existing Songs page over the existing-songs sync, against the fake desk.
class ExistingSongsScreenTest : public DeskPagesTest {
protected:
    // Read anew on each call, so a test can alter its copy with replace() without affecting
    // another scan.
    static QString goldenScan() { return QString::fromUtf8(testData(QStringLiteral("scan/showfile.scan"))); }

    // Has to run before click, text, row and the other lookups, which all go through page. The
    // desk's state may be set before or after, as the page follows later changes.
    ExistingSongsScreen &openPage(QSize size = {1200, 780})
    {
        page = new ExistingSongsScreen(*existing, *store, *sync);
        showInWindow(page, size);
        return *page;
    }

    // The desk answers the next scan with this text; the scan button is pressed and the answer waited for.
    void scan(const QString &text = goldenScan())
    {
        // insert replaces an earlier answer under the same verb, so a second scan in one test gets
        // its own text.
        desk.script().payloads.insert(scanVerb, lengthFramed(text.toUtf8()));
        click(QStringLiteral("scan"));
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on with whatever plan the page has.
        ASSERT_TRUE(pumpUntil([&] { return !existing->scanning(); }));
        // The page shows the plan's rows at its next refresh.
        ASSERT_TRUE(pumpUntil([&] {
            // An empty plan has no row to wait for, and first() needs at least one song, so
            // isEmpty is tested before it. With songs, the first row being visible stands for the
            // whole list having been drawn.
            const std::optional<ExistingSongPlan> plan = page->plan();
            return plan && (plan->songs.isEmpty() || row(plan->songs.first().key) != nullptr);
        }));
    }

    // Finds only a visible button, so a hidden one fails the test here instead of taking a press
    // no user could make. The pump afterwards lets the page react before the next check.
    void click(const QString &key)
    {
        auto *button = visible<QAbstractButton>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        pumpOnce();
    }

    // Several widgets may carry one name, such as the leave-out box in each row; the first visible
    // one wins, and within narrows the search to one part of the page. A null within means the
    // whole page, so passing the result of a row() that found nothing widens the search instead of
    // ending it.
    template <typename W>
    [[nodiscard]] W *visible(const QString &key, QWidget *within = nullptr) const
    {
        for (W *widget : (within ? within : static_cast<QWidget *>(page))->findChildren<W *>(key)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    // Unlike visible(), this finds a button that is hidden too, and returns it as a DeskButton
    // because label() and hasAction() are needed. It gives null when there is no such button,
    // which the callers don't check.
    [[nodiscard]] DeskButton *button(const QString &key) const { return page->findChild<DeskButton *>(key); }
    // A missing or hidden label gives an empty text, so a comparison with the expected words fails
    // cleanly instead of following a null pointer.
    [[nodiscard]] QString text(const QString &key) const
    {
        QLabel *label = visible<QLabel>(key);
        return label ? label->text() : QString();
    }

    // The key must come from the plan or from ExistingSongPlan::key, not be the song's displayed
    // name. Null means no visible row, which tests use to show that a song has left the list.
    [[nodiscard]] QWidget *row(const QString &songKey) const
    {
        return visible<QWidget>(QStringLiteral("found-song-") + songKey);
    }

    void openRow(const QString &songKey)
    {
        QWidget *r = row(songKey);
        ASSERT_NE(r, nullptr) << songKey.toStdString();
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(r->width() / 2, r->height() / 2));
        pumpOnce();
    }

    // The texts of every visible label and link under the open details.
    [[nodiscard]] QStringList detailTexts() const
    {
        // With two rows open, the texts of both panels end up in this one list, each panel's
        // labels before its links. A test that must tell the panels apart has to search them
        // itself.
        QStringList texts;
        for (QWidget *details : page->findChildren<QWidget *>(QStringLiteral("found-song-details"))) {
            for (QLabel *label : details->findChildren<QLabel *>())
                texts << label->text();
            for (QAbstractButton *link : details->findChildren<QAbstractButton *>())
                texts << link->text();
        }
        return texts;
    }

    // Headings count whether shown or hidden, so a check that one is absent holds only once its
    // label is gone or says something else.
    [[nodiscard]] QStringList sectionHeadings() const
    {
        QStringList headings;
        for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("section-heading")))
            headings << label->text();
        return headings;
    }

    // Null until openPage has run.
    ExistingSongsScreen *page = nullptr;
};

TEST_F(ExistingSongsScreenTest, scanningShowsThePlanAndTheButtonSaysWhereTheScanStands)
{
    deskRunsOurShowfile();
    openPage();
    EXPECT_EQ(button(QStringLiteral("scan"))->label(), QStringLiteral("Scan the desk"));
    EXPECT_TRUE(button(QStringLiteral("scan"))->hasAction());
    EXPECT_EQ(text(QStringLiteral("scan-status")), QStringLiteral("Desk: %1's showfile.").arg(library().name));
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("scan-plan"))->isVisible());

    // The steps of scan() are spelled out here because that helper returns only after the answer,
    // too late to see the button while the scan is running.
    desk.script().payloads.insert(scanVerb, lengthFramed(goldenScan().toUtf8()));
    click(QStringLiteral("scan"));
    EXPECT_EQ(button(QStringLiteral("scan"))->label(), QStringLiteral("Scanning…"));
    EXPECT_FALSE(button(QStringLiteral("scan"))->hasAction());
    ASSERT_TRUE(pumpUntil([&] { return !existing->scanning(); }));
    // scanning() turns false before the page has redrawn, so one more round of events is needed
    // before its texts are read.
    pumpOnce();

    EXPECT_EQ(button(QStringLiteral("scan"))->label(), QStringLiteral("Scan again"));
    // The expected time is built from the sync's own scannedAt, converted to local time, so the
    // check doesn't depend on the time zone or on when the test runs.
    EXPECT_EQ(text(QStringLiteral("scanned-at")),
              QStringLiteral("Scanned ") + existing->scannedAt()->toLocalTime().toString(QStringLiteral("HH:mm")));
    const ExistingSongPlan plan = *page->plan();
    ASSERT_FALSE(plan.songs.isEmpty());
    EXPECT_EQ(text(QStringLiteral("scan-summary")), ExistingSongsScreen::summary(plan));
    EXPECT_EQ(button(QStringLiteral("convert"))->label(), QStringLiteral("Convert %1 songs…").arg(plan.songs.size()));
    EXPECT_TRUE(button(QStringLiteral("convert"))->hasAction());
    for (const FoundSong &song : plan.songs)
        EXPECT_NE(row(song.key), nullptr) << song.name.toStdString();
    EXPECT_TRUE(
        sectionHeadings().contains(QStringLiteral("CUE COMMANDS THAT ARE UPDATED (THEY NAME SOMETHING THAT MOVES)")));
}

TEST_F(ExistingSongsScreenTest, theStatusPanelSaysWhyTheDeskCannotBeScanned)
{
    // Not answering yet: waiting, with Sync from desk beside it, which says hello.
    openPage();
    EXPECT_EQ(text(QStringLiteral("scan-status")),
              QStringLiteral("Waiting for the desk to say which showfile it's running."));
    EXPECT_FALSE(button(QStringLiteral("scan"))->hasAction());
    ASSERT_NE(visible<DeskButton>(QStringLiteral("scan-sync")), nullptr);
    // The desk may have received commands already. Counting them first lets the check below look
    // only at those the button caused, wherever among them the hello stands.
    const qsizetype before = desk.commands().size();
    click(QStringLiteral("scan-sync"));
    ASSERT_TRUE(pumpUntil([&] { return desk.commands().size() > before; }));
    EXPECT_TRUE(desk.commands().mid(before).join(u'\n').contains(QStringLiteral("hello")));

    // Paused: said in the panel, and no Sync from desk.
    deskRunsOurShowfile();
    link->pause();
    pumpOnce();
    EXPECT_EQ(text(QStringLiteral("scan-status")), QStringLiteral("The desk link is paused."));
    // visible() gives null for a hidden button as well as for a missing one, so either way of
    // taking it off the page passes.
    EXPECT_EQ(visible<DeskButton>(QStringLiteral("scan-sync")), nullptr);
    EXPECT_FALSE(button(QStringLiteral("scan"))->hasAction());
}

TEST_F(ExistingSongsScreenTest, anotherLibrarysShowfileOffersTheSwitchAndBarsConverting)
{
    LibraryPtr other = store->create(QStringLiteral("Tour 2025"));
    other->deskIDs = {sf1};
    LibraryPtr mine = store->create(QStringLiteral("Club nights"));
    // This hello names sf1, which belongs to Tour 2025, while Club nights is the library in use.
    // Scanning is still possible then; only converting is barred until the switch.
    sync->handle(OscMessage(QStringLiteral("/bw/hello"),
                            {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{sf1}}));
    openPage();
    scan();
    EXPECT_EQ(text(QStringLiteral("scan-status")), QStringLiteral("Desk: Tour 2025's showfile."));
    EXPECT_EQ(text(QStringLiteral("convert-problem")), QStringLiteral("Switch to Tour 2025 to convert these songs."));
    EXPECT_FALSE(button(QStringLiteral("convert"))->hasAction());
    EXPECT_EQ(button(QStringLiteral("convert"))->toolTip(),
              QStringLiteral("Switch to Tour 2025 to convert these songs."));

    click(QStringLiteral("scan-switch"));
    // The switch goes to the library that owns the desk's showfile, compared by pointer, so
    // another library with the same name wouldn't pass.
    EXPECT_EQ(store->active(), other);
}

TEST_F(ExistingSongsScreenTest, aSongLeftOutIsListedUnderLeftOutUntilPutBack)
{
    deskRunsOurShowfile();
    openPage();
    scan();
    // A copy, because leaving a song out changes the page's plan and the counts below are measured
    // against the state before.
    const ExistingSongPlan before = *page->plan();
    const FoundSong first = before.songs.first();

    // Each row has a box of this name, so the search is limited to the first song's row.
    QCheckBox *tick = visible<QCheckBox>(QStringLiteral("leave-out"), row(first.key));
    ASSERT_NE(tick, nullptr);
    QTest::mouseClick(tick, Qt::LeftButton);
    pumpOnce();
    EXPECT_EQ(row(first.key), nullptr);
    EXPECT_TRUE(sectionHeadings().contains(QStringLiteral("LEFT OUT")));
    EXPECT_EQ(page->plan()->songs.size(), before.songs.size() - 1);
    EXPECT_EQ(button(QStringLiteral("convert"))->label(),
              QStringLiteral("Convert %1 songs…").arg(before.songs.size() - 1));

    // Just one song is left out, so the first visible put-back button is the one that belongs to
    // it.
    click(QStringLiteral("put-back"));
    EXPECT_NE(row(first.key), nullptr);
    EXPECT_FALSE(sectionHeadings().contains(QStringLiteral("LEFT OUT")));
}

TEST_F(ExistingSongsScreenTest, leavingEverySongOutLeavesNothingToConvert)
{
    deskRunsOurShowfile();
    openPage();
    scan();
    const ExistingSongPlan plan = *page->plan();
    // Walks the copied plan, since each click shrinks the page's own. The row is looked up again
    // for each song because the pump after a click may have rebuilt the list.
    for (const FoundSong &song : plan.songs) {
        QTest::mouseClick(visible<QCheckBox>(QStringLiteral("leave-out"), row(song.key)), Qt::LeftButton);
        pumpOnce();
    }
    EXPECT_TRUE(page->plan()->songs.isEmpty());
    // The page still has a plan, only without songs: the summary counts 0 and the button stays but
    // has no action.
    EXPECT_TRUE(text(QStringLiteral("scan-summary")).startsWith(QStringLiteral("0 songs")));
    EXPECT_FALSE(button(QStringLiteral("convert"))->hasAction());
}

TEST_F(ExistingSongsScreenTest, aVariantMadeItsOwnSongGetsARowAndCanBeMadePartAgain)
{
    deskRunsOurShowfile();
    openPage();
    scan();
    // Both keys are made from names by the function the plan uses, so the test doesn't depend on
    // what a key looks like.
    const QString ballad = ExistingSongPlan::key(QStringLiteral("Ballad"));
    const QString acoustic = ExistingSongPlan::key(QStringLiteral("Ballad (Acoustic)"));
    ASSERT_NE(row(ballad), nullptr);
    EXPECT_EQ(row(acoustic), nullptr);
    // The badge counts the variants merged in, not the song itself: Ballad with Ballad (Acoustic)
    // gives +1.
    EXPECT_EQ(text(QStringLiteral("found-song-variants")), QStringLiteral("+1"));

    openRow(ballad);
    EXPECT_TRUE(detailTexts().contains(QStringLiteral("Ballad (Acoustic) is part of this song.")));
    click(QStringLiteral("make-own-song"));
    // The new row appears at once, without another scan, while Ballad's details stay open and now
    // offer the way back.
    ASSERT_NE(row(acoustic), nullptr);
    EXPECT_TRUE(detailTexts().contains(QStringLiteral("Ballad (Acoustic) is a song of its own.")));
    EXPECT_TRUE(detailTexts().contains(QStringLiteral("Make it part of Ballad")));

    // Ballad's panel is still open and has a link with the same wording, so the right panel is
    // picked by the named button it holds, not by its text.
    openRow(acoustic);
    QWidget *details = nullptr;
    for (QWidget *d : page->findChildren<QWidget *>(QStringLiteral("found-song-details"))) {
        if (d->findChild<QAbstractButton *>(QStringLiteral("make-part-of-root")))
            details = d;
    }
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->findChild<QAbstractButton *>(QStringLiteral("make-part-of-root"))->text(),
              QStringLiteral("Make it part of Ballad"));
    QTest::mouseClick(details->findChild<QAbstractButton *>(QStringLiteral("make-part-of-root")), Qt::LeftButton);
    pumpOnce();
    EXPECT_EQ(row(acoustic), nullptr);
    // Merging back removes the song from ownSongs, so the page returns to the grouping the scan
    // gave by itself.
    EXPECT_TRUE(page->ownSongs().isEmpty());
}

TEST_F(ExistingSongsScreenTest, theDetailsOfASongListEveryVariantMergedIntoIt)
{
    deskRunsOurShowfile();
    openPage();
    // Three names, each with a T and a Q line. Go Live and Go Live_Take 2 both join Go, the second
    // directly and not as a variant of Go Live, so the badge reads +2. The 7 in Go's Q line is
    // what the details show as Sequence 7.
    scan(QStringLiteral(
        "V\t1\nT\t1\tGo\nQ\t7\tGo\nT\t2\tGo Live\nQ\t8\tGo Live\nT\t3\tGo Live_Take 2\nQ\t9\tGo Live_Take 2\n"));
    const QString go = ExistingSongPlan::key(QStringLiteral("Go"));
    EXPECT_EQ(text(QStringLiteral("found-song-variants")), QStringLiteral("+2"));
    openRow(go);
    const QStringList texts = detailTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Go Live is part of this song."))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Go Live_Take 2 is part of this song.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Sequence 7")));
    EXPECT_TRUE(texts.contains(QStringLiteral("→ 101")));
}

TEST_F(ExistingSongsScreenTest, convertingAsksFirstAndOnlyConvertGoesToTheDesk)
{
    deskRunsOurShowfile();
    openPage();
    scan();
    const ExistingSongPlan plan = *page->plan();

    click(QStringLiteral("convert"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Convert %1 songs on the desk?").arg(plan.songs.size()));
    // The expected question comes from the same confirmText the sync offers, fed with this plan's
    // counts, so the test checks the numbers passed and not a second copy of the wording.
    EXPECT_EQ(dialogText(),
              ExistingSongsSync::confirmText(std::nullopt, plan.moveCount(), plan.oldSongMacros.size(), std::nullopt,
                                             plan.songs.size()));
    EXPECT_EQ(dialogButtons(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Convert")}));
    answer(QStringLiteral("dialog-cancel"));
    // Cancelling leaves no trace: no status to show, and no convert command among those sent.
    EXPECT_EQ(existing->status(), std::nullopt);
    EXPECT_TRUE(sent().filter(QStringLiteral("convert,")).isEmpty());

    click(QStringLiteral("convert"));
    answer(QStringLiteral("dialog-convert"));
    EXPECT_EQ(existing->status(), QStringLiteral("Converting…"));
    EXPECT_EQ(text(QStringLiteral("scan-outcome")), QStringLiteral("Converting…"));
    // The desk has to have collected the conversion before it can report on it, so the reply below
    // waits for the fetch.
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("convert")).has_value(); }));

    // The desk's reply is handed straight to the sync, with counts taken from the plan so that
    // they match what was asked for.
    sync->handle(OscMessage(
        QStringLiteral("/bw/converted"),
        {OscInt{int(plan.songs.size())}, OscInt{int(plan.moveCount())}, OscInt{1}, OscString{QStringLiteral("done")}}));
    pumpOnce();
    ASSERT_TRUE(existing->status().has_value());
    EXPECT_TRUE(existing->status()->startsWith(QStringLiteral("Converted"))) << existing->status()->toStdString();
    EXPECT_EQ(text(QStringLiteral("scan-outcome")), *existing->status());
    // Once converted, the plan is put away and only the outcome remains.
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("scan-plan"))->isVisible());
}

// A transfer of the page that failed is said on the page, where it was asked for, and the log says the same.
class ExistingSongsPageFailure : public ExistingSongsScreenTest,
                                 public ::testing::WithParamInterface<FailedTransferCase> {};

using ScanFailed = ExistingSongsPageFailure;

// A re-scan that failed keeps the held scan and its time, and says why under the scan button.
TEST_P(ScanFailed, theFailureStandsUnderTheScanButton)
{
    deskRunsOurShowfile();
    openPage();
    scan();
    // Kept as shown on the page, to prove below that the failed scan didn't touch the time of the
    // one still held.
    const QString scannedAt = text(QStringLiteral("scanned-at"));
    EXPECT_EQ(visible<QLabel>(QStringLiteral("scan-problem")), nullptr);

    // Hides the row() helper within this test; scan() still reaches the helper, being a member of
    // the fixture.
    const FailedTransferCase &row = GetParam();
    // The first scan has to succeed before the failure is scripted, or there would be no held scan
    // to keep.
    scriptFailure(desk, row, scanVerb);
    click(QStringLiteral("scan"));
    ASSERT_TRUE(letTransferFail(row, desk, *link, t.clock, scanVerb, ExistingSongsSync::timeoutMs));
    ASSERT_TRUE(pumpUntil([&] { return !existing->scanning(); }));
    pumpOnce();
    EXPECT_EQ(text(QStringLiteral("scan-problem")), row.text);
    EXPECT_TRUE(loggedTexts(link->log(), LogKind::problem).contains(row.text));
    EXPECT_EQ(text(QStringLiteral("scanned-at")), scannedAt);
    EXPECT_EQ(button(QStringLiteral("scan"))->label(), QStringLiteral("Scan again"));

    // The next scan that comes clears it.
    desk.script().transferFault = FakeDesk::TransferFault::none;
    // With the fault lifted, scan() also puts the golden text back as the answer, so this transfer
    // can arrive whole.
    scan();
    pumpOnce();
    EXPECT_EQ(visible<QLabel>(QStringLiteral("scan-problem")), nullptr);
}

// The cutShort case connects normally, but its first line announces 6189 while only 4 bytes follow
// (M, tab, 1, newline), so the text ends too early. The other two fail at the connection: one
// comes from an address that isn't the desk's, one never comes. Each case's name becomes part of
// the test's name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    ExistingSongsScreen, ScanFailed,
    ::testing::Values(
        FailedTransferCase{"refused", FakeDesk::TransferFault::fromStranger, lengthFramed("x"), true,
                           QStringLiteral("The scan didn't arrive: the app refused a connection from 127.0.0.2, which "
                                          "isn't the desk. Scan again.")},
        FailedTransferCase{"timedOut", FakeDesk::TransferFault::neverConnects, std::nullopt, true,
                           QStringLiteral("The desk didn't send the scan: it didn't connect within 30 s. Scan again.")},
        FailedTransferCase{
            "cutShort", FakeDesk::TransferFault::none, QByteArray("6189\nM\t1\n"), false,
            QStringLiteral("The scan didn't arrive in full: the connection was cut short. Scan again.")}),
    [](const auto &info) { return std::string(info.param.name); });

using ConversionFailed = ExistingSongsPageFailure;

TEST_P(ConversionFailed, theOutcomeSaysWhyTheDeskDidNotCollectIt)
{
    deskRunsOurShowfile();
    openPage();
    scan();
    // Scripted after the scan, which must succeed to give a plan that can be converted.
    scriptFailure(desk, GetParam(), QStringLiteral("convert"));
    click(QStringLiteral("convert"));
    answer(QStringLiteral("dialog-convert"));
    // The transfer begins only when the dialog is answered, so the wait for its failure has to
    // come after that.
    ASSERT_TRUE(
        letTransferFail(GetParam(), desk, *link, t.clock, QStringLiteral("convert"), ExistingSongsSync::timeoutMs));
    ASSERT_TRUE(pumpUntil([&] { return !existing->converting(); }));
    pumpOnce();
    EXPECT_EQ(text(QStringLiteral("scan-outcome")), GetParam().text);
    EXPECT_TRUE(loggedTexts(link->log(), LogKind::problem).contains(GetParam().text));
}

// Nothing is scripted as an answer here, because the desk fetches this text from the app instead
// of sending one. Both messages must also tell the user that nothing was changed.
INSTANTIATE_TEST_SUITE_P(
    ExistingSongsScreen, ConversionFailed,
    ::testing::Values(FailedTransferCase{"refused", FakeDesk::TransferFault::fromStranger, std::nullopt, true,
                                         QStringLiteral("The conversion didn't reach the desk: the app refused a "
                                                        "connection from 127.0.0.2, which isn't the desk. Nothing was "
                                                        "changed. Try again.")},
                      FailedTransferCase{"timedOut", FakeDesk::TransferFault::neverConnects, std::nullopt, true,
                                         QStringLiteral("The desk didn't collect the conversion: it didn't connect "
                                                        "within 30 s. Nothing was changed. Try again.")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExistingSongsScreenTest, anUnlinkedShowfileChecksTheDeskFirstAndAskNothingWhenTheDeskMovesOn)
{
    // No library has sf1 among its deskIDs here, so converting would also link the showfile; that
    // is what makes the page check the desk before it asks.
    sync->handle(OscMessage(QStringLiteral("/bw/hello"),
                            {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{sf1}}));
    openPage();
    scan();
    ASSERT_TRUE(existing->linksOnConvert());

    click(QStringLiteral("convert"));
    // While the check runs the button says so and can't be pressed again, and the question waits
    // for the result.
    EXPECT_EQ(button(QStringLiteral("convert"))->label(), QStringLiteral("Checking the desk…"));
    EXPECT_FALSE(button(QStringLiteral("convert"))->hasAction());
    EXPECT_EQ(dialog(), nullptr);

    // The desk runs another showfile before its plan comes: no question.
    sync->handle(
        OscMessage(QStringLiteral("/bw/hello"),
                   {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{QStringLiteral("SF2")}}));
    // One millisecond past the limit makes the pending check give up without any real waiting.
    t.clock.advance(SetupPlans::transferTimeoutMs + 1);
    ASSERT_TRUE(pumpUntil([&] { return !setupPlans->busy(); }));
    pumpOnce();
    EXPECT_EQ(dialog(), nullptr);
    // The abandoned check leaves no status either, so the page doesn't look as if a conversion had
    // been tried.
    EXPECT_EQ(existing->status(), std::nullopt);
}

} // namespace

namespace {

TEST_F(ExistingSongsScreenTest, aScanOfAShowfileTheDeskNoLongerRunsCannotBeConverted)
{
    deskRunsOurShowfile();
    openPage();
    scan();
    // The library owns both showfiles, so after the hello the desk still belongs to the library in
    // use. What bars converting is only that the scan was made from sf1 while the desk now runs
    // SF2.
    library().deskIDs << QStringLiteral("SF2");
    sync->handle(
        OscMessage(QStringLiteral("/bw/hello"),
                   {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{QStringLiteral("SF2")}}));
    pumpOnce();
    const QString stale = QStringLiteral("The desk is running another showfile now. Scan again.");
    EXPECT_EQ(text(QStringLiteral("convert-problem")), stale);
    EXPECT_EQ(button(QStringLiteral("convert"))->toolTip(), stale);
    EXPECT_FALSE(button(QStringLiteral("convert"))->hasAction());
    // Scanning again is what it asks for, and it can.
    EXPECT_TRUE(button(QStringLiteral("scan"))->hasAction());
}

} // namespace

namespace {

TEST_F(ExistingSongsScreenTest, aConfirmationOfAPlanWhoseScanWasReplacedMeanwhileSendsNothing)
{
    deskRunsOurShowfile();
    openPage();
    scan();
    // Copied so that the last check can tell whether the page has moved on to another plan.
    const ExistingSongPlan shown = *page->plan();

    // Scan again, and press Convert on the plan still shown while that scan runs.
    const QString changed = goldenScan().replace(QStringLiteral("Q\t11\tOpener Hits"), QStringLiteral("Q\t11\tHits"));
    desk.script().payloads.insert(scanVerb, lengthFramed(changed.toUtf8()));
    // Pressed directly and not through click(), whose pump could let the scan finish before
    // Convert is pressed; the question must be about the old plan.
    QTest::mouseClick(button(QStringLiteral("scan")), Qt::LeftButton);
    QTest::mouseClick(button(QStringLiteral("convert")), Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !existing->scanning(); }));
    // Makes sure the replacement really arrived while the dialog was open, without which the
    // answer below would confirm a plan that is still current.
    ASSERT_EQ(existing->scanText(), changed);

    // The plan asked about was made from a scan the sync no longer holds.
    answer(QStringLiteral("dialog-convert"));
    pumpFor(200); // a conversion, if one started, would open its transfer and send its command
    EXPECT_TRUE(sent().filter(QStringLiteral("convert,")).isEmpty());
    EXPECT_FALSE(existing->converting());
    EXPECT_FALSE(page->plan() == shown);
}

} // namespace
