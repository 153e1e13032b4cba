#pragma once
#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/KeyEventInjection.h"
#include "platform/linux/X11Session.h"

class QSocketNotifier;
class QThread;
class QTimer;
struct _XkbDesc;

namespace vocalynx {

class TaskReceiver;

// Synthetic key events through XTest, typed in order from a queue on a thread of their own with an
// X connection of their own, so that no round trip to a busy X server and no long text ever holds
// the main thread, and a later text or key follows an earlier one. The calls return at once; the
// done callbacks of texts come back on the main thread.
//
// A character is typed with the key and level that yield it in the layout group that is active
// when typing starts (found by the character the keysym stands for, so the layout's own keysyms,
// Cyrillic or Latin-2 ones for example, are used). A character the group lacks is bound to a spare
// (unmapped) key code, two per code (plain and shifted). Applications re-read the key mapping on
// their own time after a change, so a spare code pressed since the last confirmation is never bound
// again: the confirmation is a _NET_WM_PING round trip through the focused application (it answers
// after it has handled every key before the ping), or, for an application that does not answer
// pings, a pause of unconfirmedReuseMs after the code's last press.
//
// The spare codes of a round are bound in one XKB request over their range, so that every
// application re-reads its keymap once a round; the keys in between are read afresh just before and
// sent back as they are, and a spare code found holding something other than what we last gave it
// has been taken by another program and is left alone from then on. A server that refuses the
// request (a keyboard of the core one with a keymap of its own) gets one core request per run of
// neighbouring codes instead. Our own process's toolkit is kept from re-reading its keymap for
// these changes while no window of ours has the keyboard (see KeymapNoticeFilter).
//
// Modifier keys the user holds are released before typing (and pressed again after, when they are
// still held), a locked Caps Lock or a latched modifier is cleared before typing and Caps Lock is
// locked again after, so that the keys the application receives carry no modifier but ours. Spare
// codes are put back to unmapped once the application has confirmed the last press, when this
// object goes away, and by restoreOnSignal() when the process is ended by a signal.
class XTestKeyInjection final : public KeyEventInjection {
public:
    explicit XTestKeyInjection(X11Session& session);
    ~XTestKeyInjection() override;

    bool canInjectKeys() override;
    bool canCreateEvents() override;
    bool postKey(uint16_t keyCode, uint64_t flags) override;
    // Shift+Insert: text fields of every toolkit paste the clipboard on it, and terminals, which
    // take Ctrl+V as a literal control character, paste the primary selection (the clipboard
    // adapter sets both). Insert is the same key in every layout.
    bool postPasteChord() override;
    void typeText(const QString& text, std::function<void(bool)> done) override;

    // Nothing queued, no spare code bound, the user's keys as they were.
    bool idle() const;
    int boundSpareCount() const;

    // Puts the spare key codes back to unmapped and Caps Lock back to locked when typing unlocked
    // it, by writing prepared requests on a connection of their own. Async-signal-safe: called by
    // the fatal-signal handler, on whichever thread the signal arrives.
    static void restoreOnSignal();

    // How long a spare code stays untouched after its last press when the application cannot be
    // asked whether it has read the press: the least wait.
    static constexpr int unconfirmedReuseMs = 200;
    // An application that answers no pings is also watched in the proc file system, this often,
    // until its process waits for input (twice in a row), at most for idleTimeoutMs.
    static constexpr int idlePollMs = 3;
    static constexpr int idleTimeoutMs = 2000;
    // The longest wait for an application's ping answer before typing goes on regardless.
    static constexpr int pingTimeoutMs = 2000;
    // The longest stretch of typing before the typing thread looks at its queue again (a later
    // call, the end of this object).
    static constexpr int sliceMs = 8;
    // Ping round trips through the application after spare codes are bound, before they are pressed.
    static constexpr int mappingRoundTrips = 2;
    // How far ahead in the text the characters of a round of spare codes are gathered.
    static constexpr size_t lookAhead = 4096;

private:
    struct Key {
        int keycode = 0;
        unsigned int mods = 0;  // X modifier mask pressed with it
        bool spare = false;
    };
    struct Spare {
        int keycode = 0;
        unsigned long syms[2] = {0, 0};     // plain and shifted; 0: unbound
        unsigned long written[2] = {0, 0};  // what the server holds from our last write
        qint64 lastPress = -1;              // on clock_; -1: not pressed since the last confirmation
    };
    struct Job {
        std::u32string text;
        std::vector<unsigned long> chord;  // a chord (modifier keysyms, then the key) instead of text when set
        std::function<void(bool)> done;
        size_t pos = 0;
        bool ok = true;
    };
    enum class Bind { bound, wait, impossible };
    class KeymapNoticeFilter;

    // Main thread.
    bool queueChord(unsigned long keysym, const std::vector<unsigned long>& modifiers);
    void queue(Job job);
    bool withheldFromToolkit(const void* event) const;

    // Typing thread (and the constructor and destructor while it does not run).
    void pump();
    void pumpJobs();
    void schedule(int ms);
    void openSession();
    void closeSession();
    void readLayout();
    std::optional<Key> keyFor(char32_t cp) const;
    Bind bindRound(const Job& job);
    // Reads the spare range afresh and lets go of the codes another program has taken.
    void refreshSpares();
    bool holdsWritten(const Spare& spare) const;
    // Binds each spare code whose syms changed since the last write (none: unmapped).
    void writeSpares();
    bool writeSparesXkb(const std::vector<Spare*>& changed);
    void writeSparesCore(std::vector<Spare*> changed);
    void pressChord(const std::vector<unsigned long>& keysyms);
    void tap(const Key& key);
    bool settled(const Spare& spare) const;
    void sendPing();
    void waitForReuse();
    void waitForMapping();
    void confirmed();
    void onTimer();
    void readEvents();
    unsigned long findPingTarget();
    long findClientProcess();
    void watchClient();
    void restoreSpares();
    void publishEmergency();
    void publishState();
    void listen(bool on);
    int countBound() const;
    void shutDown();
    std::vector<int> physicallyHeld(const std::vector<int>& keycodes);

    X11Session& session_;
    Display* display_ = nullptr;  // our own connection: typing, pings and their answers
    std::unique_ptr<QThread> thread_;
    TaskReceiver* worker_ = nullptr;  // lives on thread_: queued calls and the timer's and notifier's context
    TaskReceiver* mainReceiver_ = nullptr;  // lives on the main thread: done callbacks are sent to it
    std::unique_ptr<KeymapNoticeFilter> keymapFilter_;

    // Shared between the threads.
    mutable std::mutex stateMutex_;
    int queued_ = 0;           // jobs handed to the typing thread and not finished
    bool busy_ = false;        // typing thread: a session, a wait or bound spare codes
    int bound_ = 0;            // bound spare codes
    // Key codes of the core keymap by keysym, as XKeysymToKeycode finds them, read with the layout.
    std::unordered_map<unsigned long, int> keycodes_;
    std::atomic<bool> withholding_{false};  // spare codes are bound: their keymap changes are kept from our toolkit
    std::atomic<int> spareLow_{0};
    std::atomic<int> spareHigh_{0};
    int xkbEventBase_ = 0;

    // Typing thread.
    QSocketNotifier* notifier_ = nullptr;
    QTimer* timer_ = nullptr;
    QElapsedTimer clock_;
    std::deque<Job> jobs_;
    int finished_ = 0;               // jobs finished since the last publishState()
    bool pumping_ = false;
    bool pumpAgain_ = false;
    bool sessionOpen_ = false;
    bool waiting_ = false;           // for a ping answer or a pause
    bool pinging_ = false;           // the wait is for a ping answer
    bool restorePending_ = false;    // spare codes to put back once the last press is confirmed
    unsigned long pingTarget_ = 0;   // the focused client window that answers pings, 0: none
    long clientPid_ = 0;             // without pings: the focused client's process, watched; 0: none
    bool watching_ = false;          // the wait is for that process to wait for input
    int idleSeen_ = 0;               // idle observations in a row in this wait
    qint64 watchStart_ = 0;
    int serverPidsOurs_ = -1;        // the server's client pids are of our pid namespace (-1: not known yet)
    std::vector<long> unwatched_;    // processes that did not wait for input in time: paused for instead
    long pingToken_ = 0;
    int pingsLeft_ = 0;              // answers still awaited in this wait
    unsigned long wmProtocols_ = 0;
    unsigned long netWmPing_ = 0;
    bool xkbWrites_ = true;          // false once the server refused a spare range written through XKB this session

    _XkbDesc* xkb_ = nullptr;
    int group_ = 0;
    unsigned int keptMods_ = 0;  // locks left in place while typing (Num Lock)
    int shiftKey_ = 0;
    unsigned int shiftMask_ = 0;
    int level3Key_ = 0;
    unsigned int level3Mask_ = 0;
    std::unordered_map<char32_t, Key> layoutKeys_;

    std::vector<Spare> spares_;
    std::vector<int> releasedKeys_;  // the user's modifier keys released for this session
    std::vector<int> heldByUs_;      // keys pressed again for the user after a session
    bool unlockedCaps_ = false;
};

}  // namespace vocalynx
