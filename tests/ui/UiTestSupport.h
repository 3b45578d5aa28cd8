#pragma once

#include <Commandio.h>
#include <StringTable.h>
#include <untMain.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace quillon::test
{

// The next request the window queued, or null when it queued none (never waits).
inline std::unique_ptr<Request> takeRequest(Commandio& queues)
{
    return queues.waitingRequests() > 0 ? queues.popRequest() : nullptr;
}

// A window whose tests feed its response queue themselves: no link threads.
inline LinkSetup noLink()
{
    LinkSetup setup;
    setup.startLink = false;
    return setup;
}

template <typename T> T* child(QWidget& root, const char* name)
{
    return root.findChild<T*>(QString::fromLatin1(name));
}

inline QString labelText(QWidget& root, const char* name)
{
    QLabel* label = child<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// The text of string `id` in `language`, whatever the current language.
inline QString textIn(uint8_t language, int id)
{
    const uint8_t saved = uiLanguage();
    setUiLanguage(language);
    QString text = QString::fromStdString(loadUiString(id));
    setUiLanguage(saved);
    return text;
}

inline QString chineseText(int id)
{
    return textIn(LanguageChinese, id);
}

// A window without link threads (tests feed its queues), and one with short link time limits.
inline LinkSetup linkFreeSetup()
{
    LinkSetup setup;
    setup.startLink = false;
    return setup;
}

inline LinkSetup quickLinkSetup()
{
    LinkSetup setup;
    LinkTimeouts timeouts;
    timeouts.reply = std::chrono::milliseconds(3000);
    timeouts.watchdogPoll = std::chrono::milliseconds(200);
    setup.timeouts = timeouts;
    return setup;
}

// Right-clicks the middle of `area`'s viewport, as the user would, and chooses the entry `text`
// from the menu that opens. Returns the menu's entries (empty when no menu opened); the entry is
// chosen only when it is there, else the menu is closed.
inline QStringList chooseFromContextMenu(QAbstractScrollArea* area, const QString& text)
{
    QStringList entries;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&entries, &waited, &poll, &text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu && waited.elapsed() < 3000)
            return;
        poll.stop();
        if (!menu)
            return;
        QAction* wanted = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            const QString caption = action->text().section('\t', 0, 0).remove('&');
            entries << caption;
            if (caption == text)
                wanted = action;
        }
        if (wanted)
            wanted->trigger();
        menu->close();
    });
    poll.start();
    const QPoint at = area->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->viewport()->mapToGlobal(at));
    QApplication::sendEvent(area->viewport(), &event);
    // No menu at all: the poll gives up by itself.
    while (poll.isActive())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return entries;
}

} // namespace quillon::test
