/*
 * Connects the log page's widgets to a live-log receiver, a row model and a proxy that shows only
 * matching rows. A mode (none, live or file) decides when rows are cleared and when the save-path
 * controls may be edited. While the live log runs, a 50 ms timer moves each batch from the
 * receiver into the model. After that, the view may jump to the newest row. Each filter build goes
 * to the model and the receiver with the same generation number. The scrolling_ flag marks view
 * moves made by this code, so they are not read as user scrolling. The writtenFiles_ set decides
 * whether writing a path needs the user's consent.
 */
#include "LogViewer.h"

#include "Captions.h"
#include "Dialogs.h"
#include "LogPage.h"
#include "LogRowModel.h"
#include "untMain.h"

#include <Logger.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <vector>

namespace quillon
{

namespace
{

// The path controls that cannot change while the live log is received.
const char* const kPathControls[] = {
    "lblLocalLogFile",     "btnLocalLog",    "edtLocalLogFile",      "lblLiveLogFile",
    "btnLiveLog",          "edtLiveLogFile", "lblFilterLogSaveFile", "btnBrowseFilterLogSaveFile",
    "edtSaveFilterLogFile"};

// QFile::encodeName gives the path in the local 8-bit file-name encoding, so std::string file APIs
// can open it.
std::string fileNameOf(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

LogViewer::LogViewer(TfrmMain& frame, LogPage& page)
    : frame_(frame), page_(page), receiver_(std::make_unique<LiveLogReceiver>())
{
    // The page must provide every named child looked up here, because the results are dereferenced
    // without checks.
    lbLogs_ = page.findChild<QTableView*>("lbLogs");
    model_ = new LogRowModel(this);
    delegate_ = new LogRowDelegate(this);
    lbLogs_->setModel(model_);
    setUpLogView(lbLogs_, delegate_);
    chkPrintLiveLog_ = page.findChild<QCheckBox*>("chkPrintLiveLog");
    matching_ = new MatchingRowsProxy(this);
    chkFollowLog_ = page.findChild<QCheckBox*>("chkFollowLog");
    // Matches following_, which also starts true.
    chkFollowLog_->setChecked(true);
    chkMatchingOnly_ = page.findChild<QCheckBox*>("chkMatchingOnly");
    connect(chkFollowLog_, &QCheckBox::clicked, this, [this](bool on) { setFollowing(on); });
    connect(chkMatchingOnly_, &QCheckBox::toggled, this, [this](bool on) { setMatchingOnly(on); });

    // While the live log runs, the user's scrolling decides whether the view follows: away from
    // the end stops it, back at the end resumes it. Growth of the list keeps a following view at
    // its end.
    QScrollBar* bar = lbLogs_->verticalScrollBar();
    // Only user moves count, because moves made by this code set scrolling_ first. For example,
    // value 300 with maximum 300 turns following on, and 250 turns it off.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!scrolling_ && logViewMode_ == LogViewLive)
            setFollowing(value >= bar->maximum());
    });
    // New rows raise the maximum. Setting the value under scrolling_ keeps the valueChanged
    // handler from switching following off.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (!following_ || logViewMode_ != LogViewLive)
            return;
        scrolling_ = true;
        bar->setValue(maximum);
        scrolling_ = false;
    });

    lbLogs_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lbLogs_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        menu.addAction(uiText(815), this, [this] { clearRows(); });
        menu.exec(lbLogs_->viewport()->mapToGlobal(at));
    });

    tmrLiveLog_ = new QTimer(this);
    tmrLiveLog_->setObjectName("tmrLiveLog");
    tmrLiveLog_->setInterval(50);
    connect(tmrLiveLog_, &QTimer::timeout, this, [this] { takeLiveRows(); });

    // Checked and unchecked by the user or by the page (link loss) alike.
    connect(chkPrintLiveLog_, &QCheckBox::toggled, this, [this](bool checked) { chkPrintLiveLogClick(checked); });
    // The outer lambda captures page by reference but runs only inside this constructor. Each
    // connected lambda keeps only this and the member pointer.
    auto onClick = [this, &page](const char* name, void (LogViewer::*handler)()) {
        connect(page.findChild<QPushButton*>(name), &QPushButton::clicked, this,
                [this, handler] { (this->*handler)(); });
    };
    onClick("btnLiveLog", &LogViewer::btnLiveLogClick);
    onClick("btnBrowseFilterLogSaveFile", &LogViewer::btnBrowseFilterLogSaveFileClick);
    onClick("btnLocalLog", &LogViewer::btnLocalLogClick);
    onClick("btnApplyFilter", &LogViewer::btnApplyFilterClick);
}

LogViewer::~LogViewer()
{
    // Stops the receiver before the members it reports to are destroyed.
    receiver_->stop();
}

QLineEdit* LogViewer::edit(const char* name) const
{
    return page_.findChild<QLineEdit*>(name);
}

QString LogViewer::chooseSavePath(const char* editName, const char* logPrefix)
{
    // A cancelled dialog returns an empty string and leaves the edit and the log untouched.
    // Otherwise the path is passed through logSaveFileName, so the text shown may differ from the
    // file that was picked.
    const QString chosen = Dialogs::saveFileName(&page_, kFileFilter);
    if (chosen.isEmpty())
        return chosen;
    const QString path = QString::fromStdString(logSaveFileName(chosen.toStdString()));
    edit(editName)->setText(path);
    Logger::instance().info("%s%s", logPrefix, path.toUtf8().constData());
    return path;
}

void LogViewer::btnLiveLogClick()
{
    chooseSavePath("edtLiveLogFile", "Live log save path:");
}

void LogViewer::btnBrowseFilterLogSaveFileClick()
{
    const QString path = chooseSavePath("edtSaveFilterLogFile", "Filtered log save path:");
    // Saving happens at once only for a loaded file. In live mode the path is used when the live
    // log starts.
    if (!path.isEmpty() && logViewMode_ == LogViewFile)
        saveFilteredLines(path);
}

void LogViewer::chkPrintLiveLogClick(bool checked)
{
    // The mode is set first: live mode clears the rows and locks the path controls before the
    // receiver starts. When switching off, the controls unlock and the rows stay, including the
    // final batch taken by stopLiveLog.
    if (checked) {
        logViewMode_ = LogViewLive;
        setLogViewMode(logViewMode_);
        startLiveLog();
    } else {
        logViewMode_ = LogViewNone;
        setLogViewMode(logViewMode_);
        stopLiveLog();
    }
}

void LogViewer::setLogViewMode(LogViewMode mode)
{
    // Live and file modes start from an empty list and a zero width, so ensureLogScrollWidth will
    // widen the view again.
    if (mode != LogViewNone) {
        clearRows();
        logScrollWidth_ = 0;
        delegate_->setExtent(0);
        setLogViewExtent(lbLogs_, 0);
    }
    // File mode leaves the path controls as they are. Live mode disables them and none enables
    // them.
    if (mode == LogViewFile)
        return;
    for (const char* name : kPathControls)
        if (QWidget* control = page_.findChild<QWidget*>(name))
            control->setEnabled(mode == LogViewNone);
}

void LogViewer::startLiveLog()
{
    Logger& log = Logger::instance();
    // Both files are written from the start; one that exists and is not this window's own is
    // replaced only when the user agrees, and otherwise left alone.
    const QString livePath = edit("edtLiveLogFile")->text().trimmed();
    // If the user refuses replacement, the receiver gets an empty name instead of the path. A path
    // that was accepted stays in writtenFiles_ even if opening it then fails.
    if (!livePath.isEmpty() && !mayReplace(livePath)) {
        receiver_->openLiveFile({});
        frame_.showStatus(uiText(816) + livePath);
    } else if (!livePath.isEmpty() && !receiver_->openLiveFile(fileNameOf(livePath))) {
        const QString text = "can't open live log file:" + livePath;
        frame_.showStatus(text);
        log.error("%s", text.toUtf8().constData());
    }
    const QString filteredPath = edit("edtSaveFilterLogFile")->text().trimmed();
    if (!filteredPath.isEmpty() && !mayReplace(filteredPath)) {
        receiver_->openFilteredFile({});
        frame_.showStatus(uiText(816) + filteredPath);
    } else if (!filteredPath.isEmpty() && !receiver_->openFilteredFile(fileNameOf(filteredPath))) {
        const QString text = "can't open filter save log file:" + filteredPath;
        frame_.showStatus(text);
        log.error("%s", text.toUtf8().constData());
    }
    // Gives the receiver the current filter before it starts, so its first rows are judged like
    // the model's.
    receiver_->setFilter(filterKeywords_, filterGeneration_);
    std::string reason;
    if (!receiver_->start(options_, &reason)) {
        // Told to the user, and the switch goes back off, which closes the files again.
        frame_.showError(uiText(790) + " " + QString::fromLocal8Bit(reason.c_str()));
        // setChecked emits toggled, which runs chkPrintLiveLogClick(false) and so stopLiveLog. The
        // receiver is not running at that point, so no rows are taken.
        chkPrintLiveLog_->setChecked(false);
        return;
    }
    // Restarts the comparison in showLostCount, so any nonzero drop count in this session is
    // reported.
    shownLost_ = 0;
    // Gives the delegate and the view an extent of 2050 unless a wider one is already set.
    ensureLogScrollWidth(2048);
    tmrLiveLog_->start();
}

void LogViewer::stopLiveLog()
{
    // The timer stops first so no tick fetches rows while stopping. running() is read before
    // stop() because the final batch is taken only if the receiver had been running.
    tmrLiveLog_->stop();
    const bool wasRunning = receiver_->running();
    receiver_->stop();
    if (wasRunning) {
        takeLiveRows(); // what arrived before the stop is shown too
        const LiveLogStats s = receiver_->stats();
        Logger::instance().info("live log: %llu received, %llu bytes, %llu lost, %llu too long",
                                static_cast<unsigned long long>(s.received), static_cast<unsigned long long>(s.bytes),
                                static_cast<unsigned long long>(s.kernelDropped),
                                static_cast<unsigned long long>(s.oversized));
    }
}

void LogViewer::takeLiveRows()
{
    std::vector<LiveLogRow> rows;
    // The view follows only when rows arrived, but the drop count is checked on every tick.
    if (receiver_->takeRows(rows) > 0) {
        model_->appendLive(rows);
        if (following_)
            followNewest();
    }
    showLostCount();
}

// The newest row shown, as the current row, at the end of the view.
void LogViewer::followNewest()
{
    // The view's current model is either the row model or the proxy, so the count is of visible
    // rows.
    QAbstractItemModel* shown = lbLogs_->model();
    const int count = shown->rowCount();
    if (count == 0)
        return;
    // scrollTo and setValue emit valueChanged, and scrolling_ stops that from switching following
    // off.
    scrolling_ = true;
    const QModelIndex last = shown->index(count - 1, 0);
    lbLogs_->setCurrentIndex(last);
    lbLogs_->scrollTo(last);
    QScrollBar* bar = lbLogs_->verticalScrollBar();
    bar->setValue(bar->maximum());
    scrolling_ = false;
}

void LogViewer::setFollowing(bool on)
{
    following_ = on;
    // setChecked does not emit clicked, so this does not call itself again.
    chkFollowLog_->setChecked(on);
    if (on && logViewMode_ == LogViewLive)
        followNewest();
}

void LogViewer::setMatchingOnly(bool on)
{
    // The toggled signal runs this method again with the same value, and that inner call does the
    // swap. The outer call then finds matchingOnly() already equal and returns.
    if (chkMatchingOnly_->isChecked() != on)
        chkMatchingOnly_->setChecked(on); // comes back here through the box's signal
    if (on == matchingOnly())
        return;
    // setModel gives the view a new selection model without deleting the old one, so the old one
    // is deleted here.
    QItemSelectionModel* old = lbLogs_->selectionModel();
    if (on) {
        // The proxy gets its source before the view shows it. On the way back the view leaves the
        // proxy before its source is cleared.
        matching_->setSourceModel(model_);
        lbLogs_->setModel(matching_);
    } else {
        lbLogs_->setModel(model_);
        matching_->setSourceModel(nullptr);
    }
    delete old; // a new model comes with a new selection model
    // Applies the delegate's current extent to the view again after the model changes.
    setLogViewExtent(lbLogs_, delegate_->extent());
    if (following_ && logViewMode_ == LogViewLive)
        followNewest();
}

bool LogViewer::matchingOnly() const
{
    return lbLogs_->model() == matching_;
}

void LogViewer::markLinkLost(const QString& mark)
{
    // An empty list gets no mark.
    if (model_->rowCount() == 0)
        return;
    model_->appendNote(mark);
    if (following_)
        followNewest();
}

bool LogViewer::wroteFile(const QString& path) const
{
    // Paths are compared in absolute form, so "a.log" and "./a.log" are one entry.
    return writtenFiles_.count(QFileInfo(path).absoluteFilePath()) > 0;
}

bool LogViewer::mayReplace(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Asks only for an existing file this window has not written. A refusal returns false and
    // records nothing.
    if (writtenFiles_.count(absolute) == 0 && QFileInfo::exists(absolute) &&
        !Dialogs::question(&page_, uiText(1), uiText(800).arg(absolute)))
        return false;
    writtenFiles_.insert(absolute);
    return true;
}

void LogViewer::showLostCount()
{
    // The kernel drop count is cumulative and reported only when it changes. For example, 3 then 3
    // is silent, and then 5 shows "5" plus the caption.
    const uint64_t lost = receiver_->stats().kernelDropped;
    if (lost == shownLost_)
        return;
    shownLost_ = lost;
    frame_.showStatus(QString::number(lost) + " " + uiText(791));
    Logger::instance().warn("live log: %llu datagrams dropped by the kernel", static_cast<unsigned long long>(lost));
}

void LogViewer::btnLocalLogClick()
{
    const QString path = Dialogs::openFileName(&page_, kFileFilter);
    if (path.isEmpty())
        return;
    // The edit takes the path even when the file is missing, and the mode then stays unchanged.
    edit("edtLocalLogFile")->setText(path);
    if (!QFileInfo::exists(path))
        return;
    logViewMode_ = LogViewFile;
    setLogViewMode(logViewMode_);
    // The rows are already cleared in file mode, so a failed load leaves the view empty.
    const LogRows::LoadResult result = model_->loadFile(fileNameOf(path));
    if (!result.ok) {
        Logger::instance().error("open file:%s failed.", path.toUtf8().constData());
        return;
    }
    if (result.cutLines > 0)
        frame_.showStatus(QString::number(result.cutLines) + " " + uiText(792));
}

void LogViewer::buildFilter()
{
    std::vector<std::string> keywords;
    // Keyword box i pairs with kLogKeywords[i], so both arrays need at least 22 entries.
    for (int i = 0; i < 22; ++i)
        if (page_.findChild<QCheckBox*>(LogPage::kKeywordBoxes[i])->isChecked())
            keywords.emplace_back(kLogKeywords[i]);
    const QString custom = edit("edtAutoFilter")->text();
    // The custom text is one upper-cased keyword. It is not split or trimmed.
    if (!custom.isEmpty())
        keywords.push_back(custom.toUpper().toStdString());
    filterKeywords_ = LogFilter(std::move(keywords));
    // The model and the receiver get the same number, which grows on every build.
    ++filterGeneration_;
    Logger::instance().debug("key words:%s", filterKeywords_.describe().c_str());
    model_->setFilter(filterKeywords_, filterGeneration_);
    receiver_->setFilter(filterKeywords_, filterGeneration_);
    if (matchingOnly()) {
        // The proxy is refiltered only when the view is showing it.
        matching_->refilter();
        if (following_ && logViewMode_ == LogViewLive)
            followNewest();
    }
}

void LogViewer::btnApplyFilterClick()
{
    buildFilter();
    // Repaints the rows so they are drawn with the new filter.
    lbLogs_->viewport()->update();
    const QString path = edit("edtSaveFilterLogFile")->text().trimmed();
    if (logViewMode_ == LogViewFile && !path.isEmpty())
        saveFilteredLines(path);
}

void LogViewer::saveFilteredLines(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // This is the same consent test as mayReplace, but the path is recorded only after rows are
    // actually written.
    if (writtenFiles_.count(absolute) == 0 && QFileInfo::exists(absolute) &&
        !Dialogs::question(&page_, uiText(1), uiText(800).arg(absolute))) {
        frame_.showStatus(uiText(816) + path);
        return;
    }
    // A negative count means failure. For example, 12 saved rows report 12 and the path in the
    // status.
    const long long saved = model_->saveMatching(fileNameOf(path));
    if (saved < 0) {
        Logger::instance().error("save filtered log:%s failed.", path.toUtf8().constData());
        frame_.showStatus(uiText(816) + path);
        return;
    }
    if (saved > 0) // nothing matching leaves the file untouched
        writtenFiles_.insert(absolute);
    frame_.showStatus(uiText(799).arg(saved).arg(path));
}

void LogViewer::ensureLogScrollWidth(int width)
{
    // The extent only grows. For example, 2048 sets an extent of 2050, and a later call with 1000
    // does nothing.
    if (logScrollWidth_ >= width)
        return;
    delegate_->setExtent(width + 2);
    setLogViewExtent(lbLogs_, width + 2);
    logScrollWidth_ = width;
}

void LogViewer::clearRows()
{
    // The proxy reads from this model, so it empties too.
    model_->clear();
}

} // namespace quillon
