#pragma once

#include "platform/Services.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QSemaphore>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// A key source the test types into. Counts installs and live monitors.
class FakeKeySource : public platform::KeySource
{
public:
    struct Handle : platform::KeyMonitorHandle
    {
        explicit Handle(FakeKeySource *source) : source(source) { ++source->liveMonitors; }
        ~Handle() override
        {
            --source->liveMonitors;
            source->handler = nullptr;
        }
        FakeKeySource *source;
    };

    std::unique_ptr<platform::KeyMonitorHandle> install(Handler h) override
    {
        if (refuse)
            return nullptr;
        ++installs;
        handler = std::move(h);
        return std::make_unique<Handle>(this);
    }

    void send(const KeyEvent &event)
    {
        if (handler)
            handler(event);
    }
    void press(quint16 keyCode, quint64 flags = 0, std::optional<QString> characters = std::nullopt)
    {
        send({KeyEvent::KeyDown, flags, keyCode, std::move(characters)});
    }
    // Types text the way a keyboard delivers it: one key-down per character.
    void type(const QString &text, quint64 flags = 0)
    {
        for (QChar c : text) {
            const quint64 shift = c.isUpper() ? ModifierFlag::Shift : 0;
            send({KeyEvent::KeyDown, flags | shift, keyCodeFor(c), QString(c)});
        }
    }
    static quint16 keyCodeFor(QChar c)
    {
        static const QHash<QChar, quint16> codes = {
            {u'a', 0}, {u's', 1}, {u'd', 2}, {u'f', 3}, {u'h', 4}, {u'g', 5}, {u'z', 6}, {u'x', 7},
            {u'c', 8}, {u'v', 9}, {u'b', 11}, {u'q', 12}, {u'w', 13}, {u'e', 14}, {u'r', 15},
            {u'y', 16}, {u't', 17}, {u'o', 31}, {u'u', 32}, {u'i', 34}, {u'p', 35}, {u'l', 37},
            {u'j', 38}, {u'k', 40}, {u'n', 45}, {u'm', 46}, {u' ', 49},
        };
        return codes.value(c.toLower(), 50);
    }

    Handler handler;
    int installs = 0;
    int liveMonitors = 0;
    bool refuse = false;
};

// Access checks whose answers the test sets, and which may change later ("the user grants it").
// Each check answers at once, or after `checkDelay`, or not before the test lets held checks go
// (`holdChecks`): a window system that is slow to answer. Answers are read when a check ends.
class FakeAccessChecks : public platform::AccessChecks
{
public:
    QCoro::Task<platform::InputAccess> checkInputAccess() override
    {
        ++inputChecks;
        co_await answerLater();
        co_return platform::InputAccess{input, input ? QString() : problem};
    }
    QCoro::Task<platform::InputAccess> requestInputAccess() override
    {
        ++inputRequests;
        co_await answerLater();
        co_return platform::InputAccess{input, input ? QString() : problem};
    }
    QCoro::Task<bool> hasScreenAccess() override
    {
        ++screenChecks;
        co_await answerLater();
        co_return screen;
    }
    QCoro::Task<platform::ScreenAccess> checkScreenAccess() override
    {
        ++screenChecks;
        co_await answerLater();
        co_return platform::ScreenAccess{screen, !screen && screenCanAsk, screen ? QString() : screenProblem};
    }
    QCoro::Task<platform::ScreenCaptureAttempt> attemptScreenCapture() override
    {
        ++captureAttempts;
        if (captureDelay.count() > 0)
            co_await QCoro::sleepFor(captureDelay);
        co_return attempt;
    }

    bool input = true;
    bool screen = true;
    bool screenCanAsk = false; // the desktop asks the user at the first capture
    QString screenProblem;
    QString problem;
    platform::ScreenCaptureAttempt attempt{platform::ScreenCaptureAttempt::Captured, {}};
    std::chrono::milliseconds captureDelay{0};
    std::chrono::milliseconds checkDelay{0};
    bool holdChecks = false; // the fake must outlive the checks it holds
    int inputRequests = 0;
    int captureAttempts = 0;
    int inputChecks = 0;
    int screenChecks = 0;
    int checksWaiting = 0;
    int checksInFlight = 0; // checks that have not answered yet

private:
    QCoro::Task<> answerLater()
    {
        ++checksInFlight;
        if (checkDelay.count() > 0)
            co_await QCoro::sleepFor(checkDelay);
        if (holdChecks) {
            ++checksWaiting;
            while (holdChecks)
                co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            --checksWaiting;
        }
        --checksInFlight;
    }
};

// A window system whose frontmost application, focused window title and browser address the
// test sets. Counts the questions asked. With a gate set, the first question waits until the
// test opens it (at most 10 s), like a stalled server.
class FakeWindowInfo : public platform::WindowInfo
{
public:
    std::optional<platform::FrontmostApplication> frontmostApplication() override
    {
        if (gate) {
            gate->tryAcquire(1, 10000);
            gate->release(); // later questions pass
        }
        ++appQueries;
        return app;
    }
    std::optional<platform::WindowTitle> focusedWindowTitle() override
    {
        ++titleQueries;
        return title;
    }
    std::optional<QString> browserAddress(const QString &appId) override
    {
        addressQueries << appId;
        return address;
    }

    std::optional<platform::FrontmostApplication> app;
    std::optional<platform::WindowTitle> title;
    std::optional<QString> address;
    std::shared_ptr<QSemaphore> gate; // opened by release()
    int appQueries = 0;
    int titleQueries = 0;
    QStringList addressQueries;
};

// Displays, a pointer and grabs the test scripts. Each grab takes the next scripted result
// (an image, or an error when the image is null) and is recorded.
class FakeScreenSource : public platform::ScreenSource
{
public:
    struct Grab
    {
        QString display;
        QRect region; // empty for a whole-display grab
    };

    QList<platform::Display> displays() override
    {
        ++displayQueries;
        if (!displaysAfterFirstQuery.isEmpty() && displayQueries > 1)
            return displaysAfterFirstQuery.takeFirst();
        return screens;
    }
    QPointF pointerPosition() override
    {
        ++pointerReads;
        return pointer;
    }
    QCoro::Task<platform::ScreenImage> grabRegion(platform::Display display, QRect region) override
    {
        grabs.append({display.name, region});
        co_return next(region.size());
    }
    QCoro::Task<platform::ScreenImage> grabDisplay(platform::Display display) override
    {
        grabs.append({display.name, {}});
        co_return next(display.geometry.size());
    }

    // A white image of the given size, which shows no text.
    static QImage blank(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }

    QList<platform::Display> screens{{QStringLiteral("fake-0"), QRect(0, 0, 1440, 900)}};
    // Later display queries answer these in turn (the desktop changes during a capture).
    QList<QList<platform::Display>> displaysAfterFirstQuery;
    QPointF pointer{700, 600};
    // Scripted results, in grab order; an image that is null fails the grab with the text.
    // When the script runs out, grabs give blank images of the size asked for.
    QList<platform::ScreenImage> results;
    QList<Grab> grabs;
    int displayQueries = 0;
    int pointerReads = 0;

private:
    platform::ScreenImage next(QSize size)
    {
        if (!results.isEmpty())
            return results.takeFirst();
        return {blank(size), {}};
    }
};

// Records every key event posted, with the time it was posted.
class FakeKeyInjector : public platform::KeyInjector
{
public:
    struct Posted
    {
        quint16 virtualKey;
        quint64 modifiers;
        bool down;
        qint64 atNs; // since the injector was made
    };

    struct Stroke : platform::KeyStroke
    {
        Stroke(FakeKeyInjector *injector, quint16 key, quint64 modifiers)
            : injector(injector), key(key), modifiers(modifiers)
        {
        }
        ~Stroke() override
        {
            if (isDown)
                postUp();
        }
        void postDown() override
        {
            isDown = true;
            injector->record({key, modifiers, true, injector->clock.nsecsElapsed()});
        }
        void postUp() override
        {
            isDown = false;
            injector->record({key, modifiers, false, injector->clock.nsecsElapsed()});
        }
        FakeKeyInjector *injector;
        quint16 key;
        quint64 modifiers;
        bool isDown = false;
    };

    FakeKeyInjector() { clock.start(); }

    std::unique_ptr<platform::KeyStroke> createKeyStroke(quint16 virtualKey, quint64 modifierFlags) override
    {
        if (unpostable.contains(virtualKey))
            return nullptr;
        return std::make_unique<Stroke>(this, virtualKey, modifierFlags);
    }
    void record(const Posted &event)
    {
        posted.push_back(event);
        if (onPost)
            onPost(event);
    }

    QElapsedTimer clock;
    std::vector<Posted> posted;
    QSet<quint16> unpostable; // keys for which no event can be made
    std::function<void(const Posted &)> onPost;
};

// A clipboard in memory; the test may change it behind the engine's back. The target takes an
// offered text (asks for it after the paste key) when targetTakes is set and the clipboard still
// holds that text when the replacement looks.
class FakeClipboard : public platform::Clipboard
{
public:
    struct Offer : platform::ClipboardOffer
    {
        Offer(FakeClipboard *board, QString offered) : board(board), offered(std::move(offered)) {}
        QCoro::Task<bool> waitForTextRequest(quint64 window, std::chrono::milliseconds) override
        {
            board->windowsAsked << window;
            board->lastAskNs = board->clock.nsecsElapsed();
            co_return board->targetTakes && board->content == offered;
        }
        QString text() const override { return offered; }
        FakeClipboard *board;
        QString offered;
    };

    void setText(const QString &text) override
    {
        content = text;
        ++writes;
        lastWriteNs = clock.nsecsElapsed();
    }
    std::shared_ptr<platform::ClipboardOffer> offer(const QString &text, bool primaryToo) override
    {
        setText(text);
        if (primaryToo)
            primary = text;
        return std::make_shared<Offer>(this, text);
    }
    QString text() override
    {
        ++reads;
        lastReadNs = clock.nsecsElapsed();
        return content;
    }

    QElapsedTimer clock; // started by FakePlatform together with the injector's
    QString content;
    QString primary;
    bool targetTakes = true;
    QList<quint64> windowsAsked; // the target windows replacements waited for
    int writes = 0;
    int reads = 0;
    qint64 lastWriteNs = -1;
    qint64 lastReadNs = -1;
    qint64 lastAskNs = -1; // when a replacement last looked for the target's request
};

// The focus the test moves: to another window, another field, a password field.
class FakeFocusTracker : public platform::FocusTracker
{
public:
    platform::FocusState current() const override { return state; }
    // Moves the focus and tells the listeners, as the window system's report would.
    void move(platform::FocusState to)
    {
        state = std::move(to);
        notifyFocusMoved(state);
    }

    platform::FocusState state;
};

// The desktop's accessibility service: on, off or not there to ask (`state` absent), and what
// turning it on finds running. Counts the switches, which only the user may ask for.
class FakeAccessibilityService : public platform::AccessibilityService
{
public:
    QCoro::Task<std::optional<bool>> isOn() override
    {
        ++checks;
        co_return state;
    }
    QCoro::Task<platform::AccessibilitySwitch> turnOn() override
    {
        ++turnOns;
        if (!refusal.isEmpty())
            co_return platform::AccessibilitySwitch{false, {}, refusal};
        state = true;
        co_return platform::AccessibilitySwitch{true, running, {}};
    }

    std::optional<bool> state = true;
    QStringList running;
    QString refusal; // set: turning on fails with this reason
    int checks = 0;
    int turnOns = 0;
};

// An input method that commits text into the focused field itself; answers as the test says and
// records what it was asked.
class FakeTextCommitter : public platform::TextCommitter
{
public:
    bool servesWindow(quint64 window) const override { return serves && window != 0; }
    QCoro::Task<platform::CommitResult> replaceFieldText(QString text, QString keyword, QString request, int erase) override
    {
        asked.append({text, keyword, erase, request});
        co_return answer;
    }

    struct Asked
    {
        QString text;
        QString keyword;
        int erase = 0;
        QString request;
    };
    bool serves = true;
    platform::CommitResult answer{platform::CommitResult::Confirmed, 0, {}};
    QList<Asked> asked;
};

// The focused field's text: answers what it is told to, and records what it was asked.
class FakeFocusedText : public platform::FocusedText
{
public:
    QCoro::Task<platform::RequestSelection> selectRequest(quint64 field, QString request) override
    {
        asked.append({field, request});
        co_return answer;
    }
    platform::RequestSelection answer;
    QList<std::pair<quint64, QString>> asked;
};

struct FakePlatform
{
    std::shared_ptr<FakeKeySource> keys = std::make_shared<FakeKeySource>();
    std::shared_ptr<FakeAccessChecks> access = std::make_shared<FakeAccessChecks>();
    std::shared_ptr<FakeWindowInfo> windows = std::make_shared<FakeWindowInfo>();
    std::shared_ptr<FakeScreenSource> screens = std::make_shared<FakeScreenSource>();
    std::shared_ptr<FakeKeyInjector> injector = std::make_shared<FakeKeyInjector>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeFocusTracker> focus = std::make_shared<FakeFocusTracker>();
    std::shared_ptr<FakeAccessibilityService> accessibility = std::make_shared<FakeAccessibilityService>();
    std::shared_ptr<FakeTextCommitter> committer; // set: the session has an input method that commits text
    std::shared_ptr<FakeFocusedText> focusedText; // set: the focused field's text can be read

    FakePlatform() { clipboard->clock = injector->clock; }

    platform::Services services() const
    {
        platform::Services services;
        services.keySource = keys;
        services.access = access;
        services.windows = windows;
        services.screenSource = screens;
        services.keyInjector = injector;
        services.clipboard = clipboard;
        services.focus = focus;
        services.accessibility = accessibility;
        services.textCommitter = committer;
        services.focusedText = focusedText;
        return services;
    }
};
