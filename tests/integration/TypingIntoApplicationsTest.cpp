// Typing and pasting into applications that run in processes of their own (xterm, a GTK 3 text
// view, a Qt text field, a text area in Chromium) through the private X server, under the layouts us, de, ru and us,ru with
// the Russian group active, and with keys the user holds or locks when typing starts. Each case
// starts the application, gives it the keyboard focus, types, and reads back what the application
// received.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include "LiveInjection.h"
#include "LoopbackHttpServer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "XlibQtNames.h"
#include "TestPaths.h"

namespace vocalynx::test {
namespace {

enum class App { xterm, gtk, qt, chromium };
constexpr App kApps[] = {App::xterm, App::gtk, App::qt, App::chromium};

const char* appName(App app) {
    switch (app) {
    case App::xterm: return "xterm";
    case App::gtk: return "GTK";
    case App::qt: return "Qt";
    case App::chromium: return "Chromium";
    }
    return "";
}

// The page Chromium shows: a focused text area that sends its whole value, numbered, to the test's
// loopback server whenever it changes. Tab keeps the focus and inserts a tab, as an editor's text
// area does, so that a typed tab stays part of the text.
const char kChromiumPage[] = R"(<!doctype html><meta charset="utf-8"><title>%1</title>
<textarea id="text" autofocus style="width: 95vw; height: 90vh"></textarea>
<script>
const text = document.getElementById('text');
let sent = 0, pending = null;
function send() {
  pending = null;
  fetch('/value?' + (++sent) + '&' + encodeURIComponent(text.value));
}
// The first input is the test's warm-up key: cleared and reported, never part of the text.
let warm = false;
text.addEventListener('input', () => {
  if (!warm) {
    warm = true;
    text.value = '';
    fetch('/warm');
    return;
  }
  if (!pending) pending = setTimeout(send, 50);
});
text.addEventListener('keydown', (event) => {
  if (event.key !== 'Tab') return;
  event.preventDefault();
  text.setRangeText('\t', text.selectionStart, text.selectionEnd, 'end');
  text.dispatchEvent(new Event('input'));
});
// Ready once the window has the keyboard focus and the text area takes the keys.
const waiting = setInterval(() => {
  if (!document.hasFocus() || document.activeElement !== text) return;
  clearInterval(waiting);
  fetch('/ready');
}, 20);
</script>
)";

// A receiving application in a process of its own; what it received is read back from a file it
// writes (the text fields write their whole text, the terminal runs `cat` in a raw-ish mode), or,
// for Chromium, from what its page sends to a loopback server.
class Receiver {
public:
    Receiver(App app, Display* display, const QString& dir) : app_(app), display_(display) {
        file_ = dir + QStringLiteral("/received-") + QString::fromLatin1(appName(app));
        QFile::remove(file_);
        QFile::remove(file_ + QStringLiteral(".id"));
    }
    ~Receiver() {
        if (process_.state() != QProcess::NotRunning) {
            // Chromium ends its helper processes itself when asked to end.
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
        // Chromium's helper processes may still write into the profile for a moment.
        if (profile_.isValid()) processEventsUntil([&] { return profile_.remove(); }, 5000);
    }

    // Starts the application and gives its window the keyboard focus.
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process_.setProcessEnvironment(env);
        switch (app_) {
        case App::xterm:
            process_.start(QStringLiteral("xterm"),
                           {QStringLiteral("-u8"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("stty -icanon -echo -isig -ixon -iexten; echo $WINDOWID > '%1.id'; "
                                           "exec cat > '%1'")
                                .arg(file_)});
            break;
        case App::gtk:
            process_.start(QStringLiteral("/usr/bin/python3"),
                           {vocalynx::test::sourceDir() + QStringLiteral("/tests/tools/gtk_text_receiver.py"), file_});
            break;
        case App::qt:
            process_.start(vocalynx::test::toolPath(QStringLiteral("text_receiver")), {file_});
            break;
        case App::chromium:
            if (!profile_.isValid()) return false;
            title_ = QStringLiteral("vocalynx-receiver-%1").arg(QString(server_.base()).section(QLatin1Char(':'), -1));
            server_.serve(QStringLiteral("/page"), QString::fromLatin1(kChromiumPage).arg(title_).toUtf8());
            process_.setStandardOutputFile(QProcess::nullDevice());
            process_.setStandardErrorFile(QProcess::nullDevice());
            process_.start(QStringLiteral("chromium"),
                           {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                            QStringLiteral("--disable-gpu"), QStringLiteral("--disable-background-networking"),
                            QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                            QStringLiteral("--user-data-dir=") + profile_.path(),
                            QStringLiteral("--app=") + server_.base() + QStringLiteral("/page")});
            break;
        }
        if (!process_.waitForStarted(10000)) return false;
        const bool gotId = processEventsUntil(
            [&] {
                QByteArray id;
                if (app_ == App::chromium) {
                    window_ = windowNamed(title_);
                    return window_ != 0;
                }
                if (app_ == App::xterm) {
                    QFile idFile(file_ + QStringLiteral(".id"));
                    if (idFile.open(QIODevice::ReadOnly)) id = idFile.readAll();
                } else {
                    id = process_.readAllStandardOutput();
                    idLine_ += id;
                    id = idLine_;
                }
                if (!id.contains('\n')) return false;
                window_ = id.left(id.indexOf('\n')).trimmed().toULong();
                return window_ != 0;
            },
            20000);
        if (!gotId) return false;
        const bool viewable = processEventsUntil(
            [&] {
                XWindowAttributes attributes{};
                return XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable;
            },
            10000);
        if (!viewable) return false;
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        if (app_ == App::chromium) {
            if (!processEventsUntil([&] { return server_.requests().contains(QStringLiteral("/ready")); }, 20000))
                return false;
            // A browser just started now and then loses the first key it is sent while it is still
            // setting up its keyboard input, even with the page focused. What is tested is what the
            // typing delivers to a running browser, so one space goes first, which the page clears;
            // it is sent again only when the page has not seen it after two seconds.
            const KeyCode space = XKeysymToKeycode(display_, XK_space);
            for (int attempt = 0; attempt < 10; ++attempt) {
                XTestFakeKeyEvent(display_, space, True, CurrentTime);
                XTestFakeKeyEvent(display_, space, False, CurrentTime);
                XSync(display_, False);
                if (processEventsUntil([&] { return server_.requests().contains(QStringLiteral("/warm")); }, 2000))
                    return true;
            }
            return false;
        }
        return true;
    }

    qint64 pid() const { return process_.processId(); }

    QString text() const {
        if (app_ == App::chromium) return chromiumText();
        QFile file(file_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }
    bool received(const QString& expected, int timeoutMs = 30000) {
        return processEventsUntil([&] { return text() == expected; }, timeoutMs);
    }

private:
    // The latest value the page sent; the requests may arrive out of order.
    QString chromiumText() const {
        long latest = 0;
        QString value;
        for (const QString& target : server_.requests()) {
            if (!target.startsWith(QStringLiteral("/value?"))) continue;
            const qsizetype amp = target.indexOf(QLatin1Char('&'));
            const long number = target.mid(7, amp - 7).toLong();
            if (amp < 0 || number <= latest) continue;
            latest = number;
            value = QUrl::fromPercentEncoding(target.mid(amp + 1).toLatin1());
        }
        return value;
    }
    // A top-level window by its title (there is no window manager to reparent it).
    unsigned long windowNamed(const QString& name) const {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        unsigned long found = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            // Chromium names its window in UTF8_STRING, which XFetchName does not return.
            XTextProperty property{};
            if (XGetWMName(display_, children[i], &property) && property.value) {
                if (QString::fromUtf8(reinterpret_cast<const char*>(property.value), static_cast<qsizetype>(property.nitems)) ==
                    name)
                    found = children[i];
                XFree(property.value);
            }
        }
        if (children) XFree(children);
        return found;
    }

    App app_;
    Display* display_;
    QString file_;
    QProcess process_;
    QByteArray idLine_;
    unsigned long window_ = 0;
    LoopbackHttpServer server_;
    QTemporaryDir profile_;
    QString title_;
};

// A text with 220 distinct Chinese characters and full-width punctuation, then every other kind of
// text a dictation brings: mixed Chinese, English and digits, accented Latin, Cyrillic, emoji,
// every ASCII punctuation mark, a tab and line feeds.
QString everyKindOfText() {
    const QString punctuation = QStringLiteral("，。！？：；、“”（）《》");
    QString text;
    for (int i = 0; i < 220; ++i) {
        text += QChar(static_cast<char16_t>(0x4E00 + i * 37));
        if (i % 11 == 10) text += punctuation[(i / 11) % punctuation.size()];
    }
    text += QStringLiteral("\nVersion 2.0 发布于 2024-05-01，价格 ¥199！\n");
    text += QStringLiteral("Ça va? Élan, naïve façade, Ångström, Łódź, Straße, ñandú\n");
    text += QStringLiteral("Привет, мир! Съешь же ещё этих мягких французских булок.\n");
    text += QStringLiteral("🎉👍🏽😀\n");
    for (char16_t c = 0x20; c < 0x7f; ++c) text += QChar(c);
    text += QStringLiteral("\tend");
    return text;
}

class TypingIntoApplications : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(display, nullptr) << "the tests need the private X server (DISPLAY)";
        ASSERT_TRUE(live.ready());
        emptyCodes = unmappedCodes();
        ASSERT_FALSE(emptyCodes.empty());
    }
    void TearDown() override {
        setLayout(QStringLiteral("us"), 0);
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
        XSync(display, False);
        if (display) XCloseDisplay(display);
    }

    void setLayout(const QString& layouts, int group) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layouts}), 0);
        XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group));
        XSync(display, False);
        ASSERT_TRUE(processEventsUntil([&] { return state().group == group; }, 5000));
    }
    XkbStateRec state() {
        XkbStateRec rec{};
        XkbGetState(display, XkbUseCoreKbd, &rec);
        return rec;
    }
    std::vector<int> unmappedCodes() {
        std::vector<int> codes;
        int min = 0, max = 0, per = 0;
        XDisplayKeycodes(display, &min, &max);
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
        for (int code = min; syms && code <= max; ++code) {
            bool empty = true;
            for (int i = 0; i < per; ++i) empty = empty && syms[(code - min) * per + i] == NoSymbol;
            if (empty) codes.push_back(code);
        }
        if (syms) XFree(syms);
        return codes;
    }
    static std::string codesText(const std::vector<int>& codes) {
        std::string text;
        for (int code : codes) text += std::to_string(code) + ' ';
        return text;
    }
    // Once typing is over, every key code bound for it is unmapped again.
    void expectMappingRestored() {
        EXPECT_TRUE(processEventsUntil([&] { return keys.idle(); }, 10000));
        EXPECT_TRUE(processEventsUntil([&] { return unmappedCodes() == emptyCodes; }, 5000))
            << "key codes left bound after typing";
    }

    // Runs the body with each application started and focused in turn, under the layout.
    void forEachApp(const char* layout, int group, const std::function<void(Receiver&)>& body) {
        setLayout(QString::fromLatin1(layout), group);
        for (App app : kApps) {
            SCOPED_TRACE(std::string(appName(app)) + " under " + layout);
            Receiver receiver(app, display, dir.path());
            ASSERT_TRUE(receiver.start());
            body(receiver);
        }
    }

    LiveRuntime rt;
    Display* display = XOpenDisplay(nullptr);
    LiveInjection live{rt};
    XTestKeyInjection& keys = live.keys;
    TextInjector& injector = live.injector;
    QTemporaryDir dir;
    std::vector<int> emptyCodes;
};

TEST_F(TypingIntoApplications, EveryKindOfTextArrivesExactlyUnderEveryLayout) {
    struct Layout {
        const char* layouts;
        int group;
    };
    const Layout layouts[] = {{"us", 0}, {"de", 0}, {"ru", 0}, {"us,ru", 1}};
    const QString text = everyKindOfText();
    for (const Layout& layout : layouts) {
        forEachApp(layout.layouts, layout.group, [&](Receiver& receiver) {
            injector.injectText(text, InjectionMode::keyboard);
            EXPECT_TRUE(receiver.received(text)) << "received: " << receiver.text().toStdString();
            expectMappingRestored();
            EXPECT_EQ(state().group, layout.group) << "the active layout group changed";
        });
    }
}

// Control characters other than tab and line breaks have no key: typed as Unicode keysyms they
// would reach a terminal as ^C, Escape and the like. They are left out, the rest of the text
// arrives, and the typing says that it was incomplete.
TEST_F(TypingIntoApplications, ControlCharactersAreLeftOutAndTheTypingSaysSo) {
    const QString text = QStringLiteral("stop") + QChar(0x03) + QStringLiteral(" clear") + QChar(0x1b) +
                         QStringLiteral("[2J end") + QChar(0x7f) + QChar(0x85) + QStringLiteral(" 好");
    const QString typed = QStringLiteral("stop clear[2J end 好");
    forEachApp("us", 0, [&](Receiver& receiver) {
        rt.log.clear();
        injector.injectText(text, InjectionMode::keyboard);
        EXPECT_TRUE(receiver.received(typed)) << "received: " << receiver.text().toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return rt.log.containsPart(QStringLiteral("[Vocalynx] Keyboard injection done")); }));
        EXPECT_TRUE(rt.log.contains(QStringLiteral("[Vocalynx] Some characters could not be typed")));
        expectMappingRestored();
    });
}

// Keys held on the keyboard come from its own device, as a user's would.
class PhysicalKeyboard {
public:
    explicit PhysicalKeyboard(Display* display) : display_(display) {
        int count = 0;
        XDeviceInfo* devices = XListInputDevices(display, &count);
        for (int i = 0; devices && i < count && !device_; ++i)
            if (devices[i].use == IsXExtensionKeyboard && !std::strstr(devices[i].name, "XTEST"))
                device_ = XOpenDevice(display, devices[i].id);
        if (devices) XFreeDeviceList(devices);
    }
    ~PhysicalKeyboard() {
        if (device_) XCloseDevice(display_, device_);
    }
    bool found() const { return device_ != nullptr; }
    void set(KeySym sym, bool down) {
        XTestFakeDeviceKeyEvent(display_, device_, XKeysymToKeycode(display_, sym), down, nullptr, 0, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
    XDevice* device_ = nullptr;
};

TEST_F(TypingIntoApplications, KeysTheUserHoldsOrLocksNeitherChangeTheTextNorStayChanged) {
    struct Held {
        const char* name;
        KeySym key;  // held on the keyboard; NoSymbol: Caps Lock locked instead
        unsigned int mask;
    };
    const Held helds[] = {{"Shift", XK_Shift_L, ShiftMask},
                          {"Ctrl", XK_Control_L, ControlMask},
                          {"Super", XK_Super_L, Mod4Mask},
                          {"Caps Lock", NoSymbol, LockMask}};
    const QString text = QStringLiteral("hello World, 你好世界！ a+b=c; \"Ok\" ёжик 123");
    PhysicalKeyboard keyboard(display);
    ASSERT_TRUE(keyboard.found());
    for (const Held& held : helds) {
        SCOPED_TRACE(held.name);
        forEachApp("us", 0, [&](Receiver& receiver) {
            if (held.key != NoSymbol)
                keyboard.set(held.key, true);
            else
                XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
            XSync(display, False);
            ASSERT_TRUE(processEventsUntil([&] { return (state().mods & held.mask) != 0; }, 5000));
            injector.injectText(text, InjectionMode::keyboard);
            EXPECT_TRUE(receiver.received(text)) << "received: " << receiver.text().toStdString();
            expectMappingRestored();
            // Still held or locked afterwards, as the user left it...
            EXPECT_TRUE(processEventsUntil([&] { return (state().mods & held.mask) != 0; }, 5000));
            // ...and gone once the user lets go.
            if (held.key != NoSymbol)
                keyboard.set(held.key, false);
            else
                XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
            XSync(display, False);
            EXPECT_TRUE(processEventsUntil([&] { return state().mods == 0; }, 5000)) << "modifiers left: " << state().mods;
        });
    }
}

TEST_F(TypingIntoApplications, PasteReachesTerminalsAndFieldsUnderLatinAndCyrillicLayouts) {
    const QString text = QStringLiteral("Paste 粘贴 ✓ Привет, \"quoted\" $HOME");
    for (const char* layout : {"us", "ru"}) {
        forEachApp(layout, 0, [&](Receiver& receiver) {
            rt.log.clear();
            injector.injectText(text, InjectionMode::clipboard);
            EXPECT_TRUE(receiver.received(text)) << "received: " << receiver.text().toStdString();
            EXPECT_TRUE(rt.log.contains(QStringLiteral("[Vocalynx] Cmd+V posted")));
        });
    }
}

TEST_F(TypingIntoApplications, TextOfALaterDictationFollowsTheTextStillBeingTyped) {
    Receiver receiver(App::qt, display, dir.path());
    ASSERT_TRUE(receiver.start());
    const QString first = everyKindOfText();
    const QString second = QStringLiteral(" 第二段文字 second part");
    injector.injectText(first, InjectionMode::keyboard);
    injector.injectText(second, InjectionMode::keyboard);
    EXPECT_TRUE(receiver.received(first + second)) << "received: " << receiver.text().toStdString();
    expectMappingRestored();
}

// A browser that has run for a while is typed into again and again: each text comes after the last
// one's typing ended and its spare codes went back, so it opens a session of its own and binds its
// codes anew, and each arrives whole, its first character included, whatever kind it is.
TEST_F(TypingIntoApplications, ARunningBrowserReceivesEveryLaterTextWhole) {
    Receiver receiver(App::chromium, display, dir.path());
    ASSERT_TRUE(receiver.start());
    const QString texts[] = {
        QStringLiteral("你好，世界。"),
        QStringLiteral("Hello again, 世界"),
        QStringLiteral("Überall schön: ß"),
        QStringLiteral("Привет ещё раз"),
        QStringLiteral("🎉 第五段"),
        QStringLiteral("\t1+1=2; 中文"),
    };
    QString expected;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // The browser idles a moment between dictations.
        processEventsUntil([] { return false; }, 1000);
        injector.injectText(text, InjectionMode::keyboard);
        expected += text;
        EXPECT_TRUE(receiver.received(expected)) << "received: " << receiver.text().toStdString();
        expectMappingRestored();
    }
}

TEST_F(TypingIntoApplications, EndingTheProgramRightAfterTypingPutsTheKeyboardBack) {
    // A terminal answers no pings, so the spare codes stay bound for a while after the last press:
    // the signal arrives while they are.
    Receiver receiver(App::xterm, display, dir.path());
    ASSERT_TRUE(receiver.start());
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
    XSync(display, False);
    QString text;
    for (int i = 0; i < 60; ++i) text += QChar(static_cast<char16_t>(0x4E00 + i * 101));
    text += QStringLiteral("öß");
    QProcess probe;
    probe.start(vocalynx::test::toolPath(QStringLiteral("typing_probe")), {text});
    ASSERT_TRUE(probe.waitForStarted(10000));
    ASSERT_TRUE(processEventsUntil([&] { return probe.readAllStandardOutput().contains("typed"); }, 20000));
    ::kill(static_cast<pid_t>(probe.processId()), SIGTERM);
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_TRUE(processEventsUntil([&] { return unmappedCodes() == emptyCodes; }, 5000))
        << "key codes left bound after the program ended: " << codesText(emptyCodes) << " before, "
        << codesText(unmappedCodes()) << " after";
    EXPECT_TRUE(processEventsUntil([&] { return (state().locked_mods & LockMask) != 0; }, 5000))
        << "Caps Lock left unlocked";
}

// An application whose side of the conversation the test writes: a top-level window of the test's
// own connection that lists _NET_WM_PING among its protocols and reads its keys as a one-connection
// client does, with the keymap of the moment. Pings are answered as `answer` says, or held while
// `holdWhen` says so; the key presses are kept with the number of right answers given since the last
// keymap change before each.
class ScriptedWindow {
public:
    enum class Answer { right, wrongTokenFirst, never, goAway };
    struct Press {
        int keycode;
        int answersSinceMapping;
    };

    explicit ScriptedWindow(Display* display) : display_(display) {
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 100, 0, 0, 0);
        ping_ = XInternAtom(display, "_NET_WM_PING", False);
        XSetWMProtocols(display, window_, &ping_, 1);
        XSelectInput(display, window_, KeyPressMask | KeyReleaseMask);
        XMapWindow(display, window_);
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(display, &opcode, &xkbEvent_, &error, &major, &minor);
        XSync(display, False);
    }
    ~ScriptedWindow() {
        if (window_) XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    bool focus() {
        const bool viewable = processEventsUntil([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable;
        });
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
        return viewable;
    }
    // Reads everything the server has sent the window.
    void read() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == 2 || event.type == 3) {  // KeyPress, KeyRelease
                keyEvents.push_back(event.type == 2 ? int(event.xkey.keycode) : -int(event.xkey.keycode));
                if (event.type != 2) continue;
                KeySym sym = 0;
                char bytes[16];
                XLookupString(&event.xkey, bytes, sizeof bytes, &sym, nullptr);
                presses.push_back({int(event.xkey.keycode), answersSinceMapping_});
                if (const char32_t c = character(sym)) text += QString::fromUcs4(&c, 1);
            } else if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                answersSinceMapping_ = 0;
            } else if (event.type == xkbEvent_ && reinterpret_cast<XkbAnyEvent&>(event).xkb_type == XkbMapNotify) {
                answersSinceMapping_ = 0;
            } else if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == ping_) {
                onPing(event);
            }
        }
    }
    // Answers the pings held so far.
    void answerHeld() {
        for (XEvent& ping : held_) reply(ping, ping.xclient.data.l[1]);
        held_.clear();
    }
    size_t heldPings() const { return held_.size(); }

    Answer answer = Answer::right;
    std::function<bool()> holdWhen;
    QString text;
    std::vector<Press> presses;
    std::vector<int> keyEvents;  // key code of each press, minus it for each release

private:
    static char32_t character(KeySym sym) {
        if (sym == XK_Return) return '\n';
        if (sym == XK_Tab) return '\t';
        if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return char32_t(sym);
        if ((sym & 0xff000000UL) == 0x01000000UL) return char32_t(sym & 0xffffff);
        return 0;
    }
    void onPing(XEvent& ping) {
        if (holdWhen && holdWhen()) {
            held_.push_back(ping);
            return;
        }
        switch (answer) {
        case Answer::right:
            reply(ping, ping.xclient.data.l[1]);
            break;
        case Answer::wrongTokenFirst:
            // Another program's answer, or a stale one, comes first.
            reply(ping, ping.xclient.data.l[1] ^ 0x5a5a);
            answersSinceMapping_ -= 1;
            reply(ping, ping.xclient.data.l[1]);
            break;
        case Answer::never:
            break;
        case Answer::goAway:
            XDestroyWindow(display_, window_);
            window_ = 0;
            XSync(display_, False);
            break;
        }
    }
    // As EWMH has it: the message goes back to the root window with the token it came with.
    void reply(XEvent ping, long token) {
        const Window root = DefaultRootWindow(display_);
        ping.xclient.window = root;
        ping.xclient.data.l[1] = token;
        XSendEvent(display_, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ping);
        XFlush(display_);
        ++answersSinceMapping_;
    }

    Display* display_;
    Window window_ = 0;
    Atom ping_ = 0;
    int xkbEvent_ = 0;
    int answersSinceMapping_ = 0;
    std::vector<XEvent> held_;
};

// Distinct Chinese characters, more than one round of spare codes can hold.
QString manyRoundsOfText() {
    QString text;
    for (int i = 0; i < 90; ++i) text += QChar(static_cast<char16_t>(0x4E00 + i * 71));
    return text + QStringLiteral(" end");
}

// However the application answers its pings (another program's answer first, never, or by going
// away while one is on its way), typing finishes and puts the keyboard back; an answer with the wrong
// token never lets a newly bound code be pressed, and the text arrives whole wherever the window
// stays.
TEST_F(TypingIntoApplications, PingAnswersThatAreWrongMissingOrGoneNeitherHurryNorStopTheTyping) {
    struct Case {
        const char* name;
        ScriptedWindow::Answer answer;
    };
    const Case cases[] = {{"right answers", ScriptedWindow::Answer::right},
                          {"a wrong token before each answer", ScriptedWindow::Answer::wrongTokenFirst},
                          {"never an answer", ScriptedWindow::Answer::never},
                          {"the window goes away at the first ping", ScriptedWindow::Answer::goAway}};
    const QString text = manyRoundsOfText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindow app(display);
        ASSERT_TRUE(app.focus());
        app.answer = c.answer;
        rt.log.clear();
        injector.injectText(text, InjectionMode::keyboard);
        EXPECT_TRUE(processEventsUntil(
            [&] {
                app.read();
                return rt.log.containsPart(QStringLiteral("[Vocalynx] Keyboard injection done"));
            },
            60000));
        EXPECT_TRUE(processEventsUntil([&] { app.read(); return keys.idle(); }, 10000));
        EXPECT_TRUE(processEventsUntil([&] { return unmappedCodes() == emptyCodes; }, 5000)) << "key codes left bound";
        if (c.answer == ScriptedWindow::Answer::goAway) continue;
        EXPECT_EQ(app.text.toStdString(), text.toStdString());
        if (c.answer == ScriptedWindow::Answer::never) continue;
        for (const ScriptedWindow::Press& press : app.presses) {
            if (std::find(emptyCodes.begin(), emptyCodes.end(), press.keycode) == emptyCodes.end()) continue;
            EXPECT_GE(press.answersSinceMapping, XTestKeyInjection::mappingRoundTrips)
                << "spare code " << press.keycode << " pressed before the application confirmed its binding";
        }
    }
}

// A terminal answers no pings: a round's spare codes are bound again only once its process has gone
// back to waiting for input. Held up right after the first round is bound (stopped, as a loaded
// machine may starve it), it reads the earlier presses later with their own binding, and the text
// arrives exact; one that never waits for input again in time, or goes away, still has its typing
// finished and the keyboard put back.
TEST_F(TypingIntoApplications, ATerminalHeldUpWhileTypingReadsEveryPressWithItsOwnBinding) {
    struct Case {
        const char* name;
        int signal;       // sent once the first round is bound
        int stoppedMs;    // then continued after this long (SIGSTOP); -1: only after typing is over
        bool textExact;
    };
    const Case cases[] = {{"stopped for 600 ms", SIGSTOP, 600, true},
                          {"stopped until typing is over", SIGSTOP, -1, false},
                          {"ended", SIGKILL, 0, false}};
    const QString text = manyRoundsOfText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver(App::xterm, display, dir.path());
        ASSERT_TRUE(receiver.start());
        const pid_t pid = static_cast<pid_t>(receiver.pid());
        ASSERT_GT(pid, 0);
        rt.log.clear();
        injector.injectText(text, InjectionMode::keyboard);
        ASSERT_TRUE(processEventsUntil([&] { return unmappedCodes() != emptyCodes; }, 20000)) << "no round bound";
        ::kill(pid, c.signal);
        if (c.stoppedMs > 0) {
            QElapsedTimer held;
            held.start();
            processEventsUntil([&] { return held.elapsed() >= c.stoppedMs; }, c.stoppedMs + 1000);
            ::kill(pid, SIGCONT);
        }
        EXPECT_TRUE(processEventsUntil(
            [&] { return rt.log.containsPart(QStringLiteral("[Vocalynx] Keyboard injection done")); }, 30000));
        expectMappingRestored();
        if (c.signal == SIGSTOP) ::kill(pid, SIGCONT);
        if (c.textExact) {
            EXPECT_TRUE(receiver.received(text)) << "received: " << receiver.text().toStdString();
        }
    }
}

// Another program may bind one of our spare codes while the put-back waits for the application: the
// put-back leaves that code to it and unmaps the others.
TEST_F(TypingIntoApplications, ASpareCodeAnotherProgramTakesBeforeThePutBackIsLeftToIt) {
    ScriptedWindow app(display);
    ASSERT_TRUE(app.focus());
    const QString text = QStringLiteral("借来的键");
    // The ping after the last press is the one the put-back waits for.
    app.holdWhen = [&] { return app.text == text; };
    injector.injectText(text, InjectionMode::keyboard);
    ASSERT_TRUE(processEventsUntil([&] { app.read(); return app.heldPings() > 0; }, 20000)) << app.text.toStdString();
    const std::vector<int> stillEmpty = unmappedCodes();
    std::vector<int> bound;
    for (int code : emptyCodes)
        if (std::find(stillEmpty.begin(), stillEmpty.end(), code) == stillEmpty.end()) bound.push_back(code);
    ASSERT_FALSE(bound.empty());
    const auto symOf = [&](int code) {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(code), 1, &per);
        const KeySym sym = syms && per > 0 ? syms[0] : NoSymbol;
        if (syms) XFree(syms);
        return sym;
    };
    const int taken = bound.front();
    KeySym theirs[2] = {XK_F20, XK_F20};
    XChangeKeyboardMapping(display, taken, 2, theirs, 1);
    XSync(display, False);
    app.holdWhen = nullptr;
    app.answerHeld();
    EXPECT_TRUE(processEventsUntil([&] { app.read(); return keys.idle(); }, 10000));
    EXPECT_EQ(symOf(taken), KeySym(XK_F20)) << "the other program's binding was unmapped";
    std::vector<int> othersEmpty = emptyCodes;
    othersEmpty.erase(std::find(othersEmpty.begin(), othersEmpty.end(), taken));
    EXPECT_TRUE(processEventsUntil([&] { return unmappedCodes() == othersEmpty; }, 5000))
        << "left bound: " << codesText(unmappedCodes());
    KeySym nothing[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display, taken, 2, nothing, 1);
    XSync(display, False);
}

// A keyboard without any unmapped key code: what the layout has is typed, the rest is reported
// untyped, and the codes other programs hold are left as they are.
TEST_F(TypingIntoApplications, WithoutAnySpareCodeTheLayoutsCharactersAreTypedAndTheRestReported) {
    KeySym theirs[2] = {XK_VoidSymbol, XK_VoidSymbol};
    for (int code : emptyCodes) XChangeKeyboardMapping(display, code, 2, theirs, 1);
    XSync(display, False);
    ScriptedWindow app(display);
    ASSERT_TRUE(app.focus());
    rt.log.clear();
    injector.injectText(QStringLiteral("a中b"), InjectionMode::keyboard);
    EXPECT_TRUE(processEventsUntil(
        [&] {
            app.read();
            return rt.log.containsPart(QStringLiteral("[Vocalynx] Keyboard injection done"));
        },
        20000));
    EXPECT_TRUE(processEventsUntil([&] { app.read(); return app.text == QStringLiteral("ab"); })) << app.text.toStdString();
    EXPECT_TRUE(rt.log.contains(QStringLiteral("[Vocalynx] Some characters could not be typed")));
    EXPECT_TRUE(processEventsUntil([&] { app.read(); return keys.idle(); }));
    EXPECT_TRUE(unmappedCodes().empty()) << "unmapped: " << codesText(unmappedCodes());
    KeySym nothing[2] = {NoSymbol, NoSymbol};
    for (int code : emptyCodes) XChangeKeyboardMapping(display, code, 2, nothing, 1);
    XSync(display, False);
}

// An empty text leaves the keyboard alone: a modifier the user holds is not let go and pressed again
// for it. (The text after it does let it go, types, and presses it again.)
TEST_F(TypingIntoApplications, AnEmptyTextLeavesTheKeysTheUserHoldsAlone) {
    PhysicalKeyboard keyboard(display);
    ASSERT_TRUE(keyboard.found());
    ScriptedWindow app(display);
    ASSERT_TRUE(app.focus());
    keyboard.set(XK_Shift_L, true);
    ASSERT_TRUE(processEventsUntil([&] { app.read(); return !app.keyEvents.empty(); }));
    app.keyEvents.clear();
    keys.typeText(QString(), nullptr);
    keys.typeText(QStringLiteral("x"), nullptr);
    EXPECT_TRUE(processEventsUntil([&] { app.read(); return keys.idle() && app.keyEvents.size() >= 4; }));
    const int shift = XKeysymToKeycode(display, XK_Shift_L), x = XKeysymToKeycode(display, XK_x);
    EXPECT_EQ(app.keyEvents, (std::vector<int>{-shift, x, -x, shift}));
    EXPECT_EQ(app.text, QStringLiteral("x"));
    keyboard.set(XK_Shift_L, false);
}

// A key is posted by the keymap of the moment, also when that keymap was loaded after the last
// typing (here, Latin letters where the keymap read at the start had Cyrillic ones only).
TEST_F(TypingIntoApplications, AKeyOfAKeymapLoadedSinceTheLastTypingIsPosted) {
    setLayout(QStringLiteral("ru"), 0);
    XTestKeyInjection startedUnderRussian{live.session};
    setLayout(QStringLiteral("us"), 0);
    ScriptedWindow app(display);
    ASSERT_TRUE(app.focus());
    EXPECT_TRUE(startedUnderRussian.postKey(0, 0));  // A
    EXPECT_TRUE(processEventsUntil([&] { app.read(); return app.text == QStringLiteral("a"); })) << app.text.toStdString();
}

// A keyboard of the core one may carry a keymap of its own (setxkbmap -device); with fewer key types
// than the keys between the spare codes use, the server refuses a spare range written through XKB.
// The codes are then bound with core requests, and every character still arrives.
TEST_F(TypingIntoApplications, AKeyboardWithAKeymapOfItsOwnLeavesNoCharacterUntyped) {
    int count = 0;
    unsigned long keyboardId = 0;
    XDeviceInfo* devices = XListInputDevices(display, &count);
    for (int i = 0; devices && i < count && !keyboardId; ++i)
        if (devices[i].use == IsXExtensionKeyboard && !std::strstr(devices[i].name, "XTEST")) keyboardId = devices[i].id;
    if (devices) XFreeDeviceList(devices);
    ASSERT_NE(keyboardId, 0u);
    const QString device = QString::number(keyboardId);
    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-device"), device, QStringLiteral("-types"),
                                                    QStringLiteral("basic"), QStringLiteral("-layout"), QStringLiteral("us")});
    // The keyboard gets the whole keymap back however the test ends.
    const std::unique_ptr<void, std::function<void(void*)>> putBack(this, [&](void*) {
        QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-device"), device, QStringLiteral("-layout"), QStringLiteral("us")});
    });
    const auto typeCount = [&](unsigned int id) {
        XkbDescPtr keymap = XkbGetMap(display, XkbKeyTypesMask, id);
        const int types = keymap && keymap->map ? keymap->map->num_types : 0;
        if (keymap) XkbFreeKeyboard(keymap, 0, True);
        return types;
    };
    ASSERT_LT(typeCount(static_cast<unsigned int>(keyboardId)), typeCount(XkbUseCoreKbd));
    ScriptedWindow app(display);
    ASSERT_TRUE(app.focus());
    const QString text = everyKindOfText();
    injector.injectText(text, InjectionMode::keyboard);
    EXPECT_TRUE(processEventsUntil([&] { app.read(); return app.text == text; }, 30000)) << app.text.toStdString();
    EXPECT_TRUE(processEventsUntil([&] { app.read(); return keys.idle(); }));
    EXPECT_TRUE(processEventsUntil([&] { return unmappedCodes() == emptyCodes; }, 5000)) << "key codes left bound";
}

// Typing ends while the user still holds a modifier, so the XTest keyboard presses it again for them;
// the user lets go, and the program is ended by a signal. The put-back lets go of the key on the
// XTest keyboard too: else the server would take the next program's press of it for a repeat and
// drop it.
TEST_F(TypingIntoApplications, EndingTheProgramLetsGoOfTheKeyItPressedAgainForTheUser) {
    PhysicalKeyboard keyboard(display);
    ASSERT_TRUE(keyboard.found());
    ScriptedWindow app(display);
    ASSERT_TRUE(app.focus());
    keyboard.set(XK_Shift_L, true);
    QProcess probe;
    probe.start(vocalynx::test::toolPath(QStringLiteral("typing_probe")), {QStringLiteral("held 中")});
    ASSERT_TRUE(probe.waitForStarted(10000));
    QByteArray said;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            app.read();
            said += probe.readAllStandardOutput();
            return said.contains("idle");
        },
        20000))
        << said.toStdString();
    keyboard.set(XK_Shift_L, false);
    ASSERT_TRUE(processEventsUntil([&] { return (state().mods & ShiftMask) == 0; }, 5000));
    ::kill(static_cast<pid_t>(probe.processId()), SIGTERM);
    ASSERT_TRUE(probe.waitForFinished(10000));
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(processEventsUntil([&] { return (state().mods & ShiftMask) != 0; }, 5000))
        << "another program's press of Shift was dropped";
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
}

}  // namespace
}  // namespace vocalynx::test
