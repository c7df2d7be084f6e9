#include "platform/waylandim/InputMethodService.h"

#include "platform/FocusedText.h"
#include "platform/wayland/KeyTranslation.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "input-method-unstable-v1-client-protocol.h"

#include <chrono>
#include <optional>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::waylandim {

Q_LOGGING_CATEGORY(lcInputMethod, "vireot.waylandim", QtWarningMsg)

namespace {

// What was typed (keys, the fields' text) is logged only when asked for by name.
Q_LOGGING_CATEGORY(lcKeys, "vireot.keys", QtWarningMsg)

using Clock = std::chrono::steady_clock;

// After the trigger's last key the field reports its new text within a few milliseconds; a
// field that has not done so by then is not waited for any longer.
constexpr auto freshTextWait = std::chrono::milliseconds(400);
// How long a committed reply may take to show up in the field's reported text.
constexpr auto confirmationWait = std::chrono::milliseconds(1500);

// The field's purpose and hints as input-method-v1 names them (zwp_text_input_v1's values).
constexpr uint32_t purposePassword = 8;
constexpr uint32_t hintHiddenText = 0x40;
constexpr uint32_t hintSensitiveData = 0x80;

const QString movedAway = QStringLiteral("focus moved to another field");

// The modifier state bits of an xkb state, which the shared key translation reads.
quint32 modifierState(xkb_state *state)
{
    struct Bit
    {
        const char *modifier;
        quint32 bit;
    };
    static const Bit bits[] = {
        {XKB_MOD_NAME_SHIFT, wayland::ModifierState::Shift}, {XKB_MOD_NAME_CAPS, wayland::ModifierState::Lock},
        {XKB_MOD_NAME_CTRL, wayland::ModifierState::Control}, {XKB_MOD_NAME_ALT, wayland::ModifierState::Mod1},
        {XKB_MOD_NAME_NUM, wayland::ModifierState::Mod2},     {XKB_MOD_NAME_LOGO, wayland::ModifierState::Mod4},
        {"Mod5", wayland::ModifierState::Mod5},
    };
    quint32 result = 0;
    for (const Bit &bit : bits) {
        if (xkb_state_mod_name_is_active(state, bit.modifier, XKB_STATE_MODS_EFFECTIVE) > 0)
            result |= bit.bit;
    }
    return result;
}

} // namespace

// The Wayland side of the service. Every member is touched only on the service's thread.
struct InputMethodService::Client
{
    struct Request
    {
        QString reply;
        QString keyword;
        QString request; // what the reply replaces before the cursor; empty when not known exactly
        int erase = 0;
        std::function<void(CommitResult)> done;
        quint64 field = 0; // the field the trigger was typed in
    };
    struct Surrounding
    {
        QByteArray text;
        uint32_t cursor = 0;
        uint32_t anchor = 0;
        bool operator==(const Surrounding &) const = default;
    };

    InputMethodService *service = nullptr;
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    zwp_input_method_v1 *inputMethod = nullptr;
    zwp_input_method_context_v1 *context = nullptr; // the active field's
    wl_keyboard *keyboard = nullptr;                // its grabbed keyboard
    xkb_context *xkb = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_state *xkbState = nullptr;
    uint32_t commitSerial = 0; // the field's last committed state, which commits refer to
    bool password = false;
    bool reportsText = false;
    // The last state reported: the compositor tells each state several times, acted on once.
    std::optional<Surrounding> lastSurrounding;
    // Raised whenever the field changes: activation, deactivation, reset (a click in it).
    quint64 fieldId = 1;
    // Keys passed on since the field last reported its text: the report is stale until the
    // field has caught up with them.
    int keysSinceText = 0;
    std::optional<Request> waiting;
    std::optional<Clock::time_point> waitingDeadline;
    std::optional<Request> confirming;
    int confirmingDeleted = 0;
    std::optional<Clock::time_point> confirmingDeadline;

    void update(const std::function<void(FieldState &)> &change)
    {
        std::lock_guard lock(service->m_mutex);
        change(service->m_state);
    }

    void finish(std::optional<Request> &request, std::optional<Clock::time_point> &deadline, CommitResult outcome)
    {
        deadline.reset();
        if (!request)
            return;
        auto done = std::move(request->done);
        request.reset();
        service->m_keys.toMainThread([done = std::move(done), outcome] { done(outcome); });
    }

    // --- the registry and the input method

    static void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
    {
        auto *self = static_cast<Client *>(data);
        if (qstrcmp(interface, zwp_input_method_v1_interface.name) == 0 && !self->inputMethod) {
            self->inputMethod = static_cast<zwp_input_method_v1 *>(
                wl_registry_bind(registry, name, &zwp_input_method_v1_interface, 1));
            static const zwp_input_method_v1_listener listener{&Client::onActivate, &Client::onDeactivate};
            zwp_input_method_v1_add_listener(self->inputMethod, &listener, self);
        }
    }
    static void onGlobalRemove(void *, wl_registry *, uint32_t) {}

    static void onActivate(void *data, zwp_input_method_v1 *, zwp_input_method_context_v1 *context)
    {
        auto *self = static_cast<Client *>(data);
        qCDebug(lcInputMethod) << "activate";
        self->dropContext();
        self->context = context;
        static const zwp_input_method_context_v1_listener listener{
            &Client::onSurroundingText, &Client::onReset,       &Client::onContentType,
            &Client::onInvokeAction,    &Client::onCommitState, &Client::onPreferredLanguage};
        zwp_input_method_context_v1_add_listener(context, &listener, self);
        self->keyboard = zwp_input_method_context_v1_grab_keyboard(context);
        static const wl_keyboard_listener keys{&Client::onKeymap, &Client::onEnter,     &Client::onLeave,
                                               &Client::onKey,    &Client::onModifiers, &Client::onRepeatInfo};
        wl_keyboard_add_listener(self->keyboard, &keys, self);
        self->newField();
        self->update([](FieldState &s) { s.active = true; });
    }

    static void onDeactivate(void *data, zwp_input_method_v1 *, zwp_input_method_context_v1 *context)
    {
        auto *self = static_cast<Client *>(data);
        qCDebug(lcInputMethod) << "deactivate" << (context == self->context);
        if (context == self->context) {
            self->dropContext();
            self->newField();
            self->update([](FieldState &s) { s.active = false; });
        } else {
            zwp_input_method_context_v1_destroy(context);
        }
    }

    // A field the focus moved to or away from: nothing known of it yet.
    void newField()
    {
        ++fieldId;
        keysSinceText = 0;
        password = false;
        reportsText = false;
        lastSurrounding.reset();
        commitSerial = 0;
        update([](FieldState &s) {
            s.password = false;
            s.reportsText = false;
            s.surroundingText.clear();
            s.cursor = 0;
        });
        service->m_keys.focusMoved();
    }

    void dropContext()
    {
        if (keyboard) {
            // The grab's keyboard has the context's version (1), which has no release request.
            wl_keyboard_destroy(keyboard);
            keyboard = nullptr;
        }
        if (context) {
            zwp_input_method_context_v1_destroy(context);
            context = nullptr;
        }
    }

    // --- the active field

    static void onSurroundingText(void *data, zwp_input_method_context_v1 *context, const char *text, uint32_t cursor,
                                  uint32_t anchor)
    {
        auto *self = static_cast<Client *>(data);
        if (context != self->context)
            return;
        Surrounding now{QByteArray(text ? text : ""), cursor, anchor};
        if (self->lastSurrounding == now)
            return; // the same state told again
        self->lastSurrounding = now;
        // A password field's text is never looked at either (a toolkit may report it unmasked).
        if (self->password) {
            self->keysSinceText = 0;
            return;
        }
        // Cursor and anchor count bytes of UTF-8.
        const QString content = QString::fromUtf8(now.text);
        const int cursorPoints = codePointCount(QString::fromUtf8(now.text.left(qMin<qsizetype>(cursor, now.text.size()))));
        qCDebug(lcKeys) << "surrounding text" << content << cursorPoints;
        self->keysSinceText = 0;
        if (!now.text.isEmpty())
            self->reportsText = true;
        const bool reports = self->reportsText;
        self->update([&](FieldState &s) {
            s.reportsText = reports;
            s.surroundingText = content;
            s.cursor = cursorPoints;
        });
        if (self->confirming && content.contains(self->confirming->reply))
            self->finish(self->confirming, self->confirmingDeadline,
                         {CommitResult::Confirmed, self->confirmingDeleted, {}});
        if (self->waiting)
            self->tryReplace(false);
    }

    // The field resets its input state where the caret may have moved without a key (a click in
    // it, text set by the application): what was typed before no longer continues there.
    static void onReset(void *data, zwp_input_method_context_v1 *context)
    {
        auto *self = static_cast<Client *>(data);
        if (context != self->context)
            return;
        qCDebug(lcInputMethod) << "reset";
        ++self->fieldId;
        self->keysSinceText = 0;
        KeyEvent click;
        click.type = KeyEvent::MouseDown;
        self->service->m_keys.deliver(click, self->fieldId);
    }

    static void onContentType(void *data, zwp_input_method_context_v1 *context, uint32_t hint, uint32_t purpose)
    {
        auto *self = static_cast<Client *>(data);
        if (context != self->context)
            return;
        const bool password = purpose == purposePassword || (hint & (hintHiddenText | hintSensitiveData));
        self->password = password;
        self->update([&](FieldState &s) {
            s.password = password;
            if (password) {
                s.surroundingText.clear();
                s.cursor = 0;
            }
        });
    }

    static void onInvokeAction(void *, zwp_input_method_context_v1 *, uint32_t, uint32_t) {}

    static void onCommitState(void *data, zwp_input_method_context_v1 *context, uint32_t serial)
    {
        auto *self = static_cast<Client *>(data);
        if (context == self->context)
            self->commitSerial = serial;
    }

    static void onPreferredLanguage(void *, zwp_input_method_context_v1 *, const char *) {}

    // --- the grabbed keyboard: every key and modifier change goes on to the field at once

    static void onKeymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size)
    {
        auto *self = static_cast<Client *>(data);
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            ::close(fd);
            return;
        }
        void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            return;
        xkb_keymap *keymap = xkb_keymap_new_from_buffer(self->xkb, static_cast<const char *>(map),
                                                        strnlen(static_cast<const char *>(map), size),
                                                        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        ::munmap(map, size);
        if (!keymap) {
            qCWarning(lcInputMethod) << "the compositor's keymap could not be read: keys are passed on unseen";
            return;
        }
        if (self->xkbState)
            xkb_state_unref(self->xkbState);
        if (self->keymap)
            xkb_keymap_unref(self->keymap);
        self->keymap = keymap;
        self->xkbState = xkb_state_new(keymap);
    }

    static void onEnter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {}
    static void onLeave(void *, wl_keyboard *, uint32_t, wl_surface *) {}
    static void onRepeatInfo(void *, wl_keyboard *, int32_t, int32_t) {}

    static void onKey(void *data, wl_keyboard *, uint32_t serial, uint32_t time, uint32_t key, uint32_t state)
    {
        auto *self = static_cast<Client *>(data);
        if (!self->context)
            return;
        // On to the field first, unchanged.
        zwp_input_method_context_v1_key(self->context, serial, time, key, state);
        // What is typed into a password field is never looked at.
        if (self->password || !self->xkbState)
            return;
        const bool released = state == WL_KEYBOARD_KEY_STATE_RELEASED;
        const xkb_keysym_t keysym = xkb_state_key_get_one_sym(self->xkbState, key + 8);
        quint32 modifiers = modifierState(self->xkbState);
        if (released)
            modifiers |= wayland::ModifierState::Release;
        qCDebug(lcKeys) << "key" << keysym << key << modifiers;
        if (const std::optional<KeyEvent> event = wayland::translateKey(keysym, key, modifiers)) {
            if (event->type == KeyEvent::KeyDown)
                ++self->keysSinceText;
            self->service->m_keys.deliver(*event, self->fieldId);
        }
    }

    static void onModifiers(void *data, wl_keyboard *, uint32_t serial, uint32_t depressed, uint32_t latched,
                            uint32_t locked, uint32_t group)
    {
        auto *self = static_cast<Client *>(data);
        if (self->xkbState)
            xkb_state_update_mask(self->xkbState, depressed, latched, locked, 0, 0, group);
        if (self->context)
            zwp_input_method_context_v1_modifiers(self->context, serial, depressed, latched, locked, group);
    }

    // --- replacement

    void replace(Request request)
    {
        // A newer reply takes over from one still waiting.
        finish(waiting, waitingDeadline, {CommitResult::Refused, 0, QStringLiteral("a newer reply took its place")});
        waiting = std::move(request);
        if (!context) {
            finish(waiting, waitingDeadline,
                   {CommitResult::NoField, 0, QStringLiteral("no field Vireot serves as KDE's input method has the focus")});
            return;
        }
        if (waiting->field != fieldId) {
            finish(waiting, waitingDeadline, {CommitResult::Refused, 0, movedAway});
            return;
        }
        if (password) {
            finish(waiting, waitingDeadline, {CommitResult::Refused, 0, QStringLiteral("the field is a password field")});
            return;
        }
        // A field that has not reported its text yet may still do so: the keys of a quick typist
        // can reach the input method ahead of the application, and Backspaces sent now would
        // arrive among them. It is given the same time to catch up as one that reports.
        waitingDeadline = Clock::now() + freshTextWait;
        tryReplace(false);
    }

    // Replaces the reported text once it has caught up with the keys typed: it must end with the
    // trigger before the cursor. At the deadline a text that still does not is left alone.
    void tryReplace(bool deadline)
    {
        if (!waiting || !context)
            return;
        if (waiting->field != fieldId) {
            finish(waiting, waitingDeadline, {CommitResult::Refused, 0, movedAway});
            return;
        }
        if (!reportsText) {
            // Still no report at the deadline: the field reports no text.
            if (deadline) {
                waitingDeadline.reset();
                replaceTyped();
            }
            return;
        }
        const FieldState field = service->state();
        const QString before = firstCodePoints(field.surroundingText, field.cursor);
        // Keys that change no text (arrows) bring no fresh report: at the deadline the text as
        // last reported decides.
        const bool caughtUp = (keysSinceText == 0 || deadline) && before.endsWith(waiting->keyword, Qt::CaseInsensitive);
        if (!caughtUp) {
            if (deadline)
                finish(waiting, waitingDeadline,
                       {CommitResult::Refused, 0,
                        QStringLiteral("the field's text does not end with the trigger at the cursor")});
            return;
        }
        // Only the request is replaced, and only where the text before the cursor ends with it
        // as it was typed: the rest of the paragraph is the user's.
        const std::optional<qsizetype> start
            = waiting->request.isEmpty() ? std::nullopt : platform::requestStartIn(before, waiting->request);
        if (!start) {
            finish(waiting, waitingDeadline,
                   {CommitResult::Refused, 0,
                    waiting->request.isEmpty() ? QStringLiteral("what was typed there is not known exactly")
                                               : QStringLiteral("the text before the cursor is not what was typed")});
            return;
        }
        Request request = std::move(*waiting);
        waiting.reset();
        waitingDeadline.reset();
        const QString replaced = before.sliced(*start);
        const auto bytes = uint32_t(replaced.toUtf8().size());
        qCDebug(lcInputMethod) << "replacing the request," << codePointCount(replaced) << "code points, with the reply";
        // Both count bytes of UTF-8, back from the cursor; applied with the commit.
        zwp_input_method_context_v1_delete_surrounding_text(context, -int32_t(bytes), bytes);
        zwp_input_method_context_v1_commit_string(context, commitSerial, request.reply.toUtf8().constData());
        finish(confirming, confirmingDeadline, {CommitResult::Unconfirmed, confirmingDeleted, {}});
        confirming = std::move(request);
        confirmingDeleted = codePointCount(replaced);
        confirmingDeadline = Clock::now() + confirmationWait;
    }

    // A field that reports no text: Backspace for each character typed, then the reply.
    void replaceTyped()
    {
        const int count = waiting->erase;
        if (count < 0) {
            finish(waiting, waitingDeadline,
                   {CommitResult::Refused, 0,
                    QStringLiteral("the field reports no text and what was typed there is not known exactly")});
            return;
        }
        for (int i = 0; i < count; ++i) {
            zwp_input_method_context_v1_key(context, 0, 0, KEY_BACKSPACE, WL_KEYBOARD_KEY_STATE_PRESSED);
            zwp_input_method_context_v1_key(context, 0, 0, KEY_BACKSPACE, WL_KEYBOARD_KEY_STATE_RELEASED);
        }
        zwp_input_method_context_v1_commit_string(context, commitSerial, waiting->reply.toUtf8().constData());
        finish(waiting, waitingDeadline, {CommitResult::Committed, count, {}});
    }

    // The next deadline of a waiting replacement or confirmation, for the poll.
    int millisecondsToDeadline() const
    {
        std::optional<Clock::time_point> next = waitingDeadline;
        if (confirmingDeadline && (!next || *confirmingDeadline < *next))
            next = confirmingDeadline;
        if (!next)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
        return int(qMax<long long>(left, 0));
    }

    void expireDeadlines()
    {
        const Clock::time_point now = Clock::now();
        if (waitingDeadline && *waitingDeadline <= now) {
            waitingDeadline.reset();
            tryReplace(true);
        }
        if (confirmingDeadline && *confirmingDeadline <= now)
            finish(confirming, confirmingDeadline, {CommitResult::Unconfirmed, confirmingDeleted, {}});
    }

    void lost(const QString &why)
    {
        qCWarning(lcInputMethod) << "the input method connection ended:" << why;
        finish(waiting, waitingDeadline, {CommitResult::NoField, 0, why});
        finish(confirming, confirmingDeadline, {CommitResult::Unconfirmed, confirmingDeleted, {}});
        context = nullptr;
        keyboard = nullptr;
        ++fieldId;
        update([&](FieldState &s) {
            s = FieldState{};
            s.settled = true;
            s.problem = why;
        });
    }

    void tearDown()
    {
        finish(waiting, waitingDeadline, {CommitResult::NoField, 0, QStringLiteral("Vireot is quitting")});
        finish(confirming, confirmingDeadline, {CommitResult::Unconfirmed, confirmingDeleted, {}});
        if (display) {
            dropContext();
            if (inputMethod)
                zwp_input_method_v1_destroy(inputMethod);
            if (registry)
                wl_registry_destroy(registry);
            wl_display_disconnect(display);
            display = nullptr;
        }
        if (xkbState)
            xkb_state_unref(xkbState);
        if (keymap)
            xkb_keymap_unref(keymap);
        if (xkb)
            xkb_context_unref(xkb);
        xkbState = nullptr;
        keymap = nullptr;
        xkb = nullptr;
    }
};

InputMethodService::InputMethodService(int socket)
    : m_client(std::make_unique<Client>())
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_client->service = this;
    m_client->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (socket >= 0)
        m_client->display = wl_display_connect_to_fd(socket);
    m_state.problem = QStringLiteral("connecting to KDE's input method interface");
    m_thread = std::thread([this] { run(); });
}

InputMethodService::~InputMethodService()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    m_thread.join();
    m_client->tearDown();
    ::close(m_wake);
}

void InputMethodService::run()
{
    Client &client = *m_client;
    bool alive = client.display != nullptr;
    if (!alive) {
        client.update([](FieldState &s) {
            s = FieldState{};
            s.problem = QStringLiteral("Vireot was not started by KDE as its input method");
        });
    } else {
        client.registry = wl_display_get_registry(client.display);
        static const wl_registry_listener listener{&Client::onGlobal, &Client::onGlobalRemove};
        wl_registry_add_listener(client.registry, &listener, &client);
        if (wl_display_roundtrip(client.display) < 0 || !client.inputMethod) {
            alive = wl_display_get_error(client.display) == 0;
            client.update([](FieldState &s) {
                s = FieldState{};
                s.problem = QStringLiteral("the compositor does not offer Vireot its input method interface");
            });
        } else {
            qCDebug(lcInputMethod) << "input method bound";
            client.update([](FieldState &s) {
                s = FieldState{};
                s.connected = true;
            });
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_settled = true;
        m_state.settled = true;
    }
    m_connectedChanged.notify_all();

    while (true) {
        if (alive) {
            while (wl_display_prepare_read(client.display) != 0)
                wl_display_dispatch_pending(client.display);
            wl_display_flush(client.display);
        }
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {alive ? wl_display_get_fd(client.display) : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, client.millisecondsToDeadline());
        if (alive) {
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                if (wl_display_read_events(client.display) < 0) {
                    alive = false;
                    client.lost(QStringLiteral("KDE closed Vireot's input method connection"));
                }
            } else {
                wl_display_cancel_read(client.display);
                if (fds[1].revents & (POLLHUP | POLLERR)) {
                    alive = false;
                    client.lost(QStringLiteral("KDE closed Vireot's input method connection"));
                }
            }
            if (alive && wl_display_dispatch_pending(client.display) < 0) {
                alive = false;
                client.lost(QStringLiteral("KDE closed Vireot's input method connection"));
            }
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
        }
        std::vector<std::function<void()>> work;
        bool quit = false;
        {
            std::lock_guard lock(m_mutex);
            work.swap(m_posted);
            quit = m_quit;
        }
        for (auto &job : work)
            job();
        if (quit)
            return;
        client.expireDeadlines();
        if (alive)
            wl_display_flush(client.display);
    }
}

void InputMethodService::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(work));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

FieldState InputMethodService::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool InputMethodService::waitUntilConnected(int milliseconds) const
{
    std::unique_lock lock(m_mutex);
    m_connectedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_settled; });
    return m_state.connected;
}

void InputMethodService::replaceFieldText(QString reply, QString keyword, QString typed, int erase, quint64 field,
                                          std::function<void(CommitResult)> done)
{
    post([this, request = Client::Request{std::move(reply), std::move(keyword), std::move(typed), erase,
                                          std::move(done), field}]() mutable {
        m_client->replace(std::move(request));
    });
}

} // namespace platform::waylandim
