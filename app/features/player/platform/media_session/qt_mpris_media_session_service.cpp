/*
 * Shows a player to the desktop by answering D-Bus messages at one object path and sending a
 * signal when what it shows changes. State flows out: each publish call stores the new value,
 * compares the player properties from before and after, and announces the difference. Buttons flow
 * in: a method call is mapped to a MediaButton, handed to the handler through the event loop's
 * dispatch, and then answered. connect() sets up connection, object and bus name in that order,
 * and the destructor takes them down in reverse. The object keeps the last state and item without
 * a lock, so everything here has to run on the loop thread.
 */
#include "features/player/platform/media_session/qt_mpris_media_session_service.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <algorithm>
#include <cassert>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/async/qt_event_loop.h"
#include "core/logging/app_logger.h"
#include "features/player/platform/media_session/no_op_media_session_service.h"

namespace yosk::player {
namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.yosk_zuv");
const QString kTrackPathPrefix = QStringLiteral("/co/yosk/zuv/track/");
constexpr const char* kLogTag = "player.mediaSession";

// Kept in step by hand with the code below: the properties are those of rootProperties() and
// playerProperties(), the methods those handle() answers. A property added here alone would be
// described to clients but answered with UnknownProperty.
const char* const kIntrospection = R"(<interface name="org.mpris.MediaPlayer2">
  <method name="Raise"/>
  <method name="Quit"/>
  <property name="CanQuit" type="b" access="read"/>
  <property name="CanRaise" type="b" access="read"/>
  <property name="HasTrackList" type="b" access="read"/>
  <property name="Identity" type="s" access="read"/>
  <property name="SupportedUriSchemes" type="as" access="read"/>
  <property name="SupportedMimeTypes" type="as" access="read"/>
</interface>
<interface name="org.mpris.MediaPlayer2.Player">
  <method name="Next"/>
  <method name="Previous"/>
  <method name="Pause"/>
  <method name="PlayPause"/>
  <method name="Stop"/>
  <method name="Play"/>
  <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
  <method name="SetPosition"><arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/></method>
  <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
  <signal name="Seeked"><arg name="Position" type="x"/></signal>
  <property name="PlaybackStatus" type="s" access="read"/>
  <property name="Rate" type="d" access="read"/>
  <property name="Metadata" type="a{sv}" access="read"/>
  <property name="Volume" type="d" access="read"/>
  <property name="Position" type="x" access="read"/>
  <property name="MinimumRate" type="d" access="read"/>
  <property name="MaximumRate" type="d" access="read"/>
  <property name="CanGoNext" type="b" access="read"/>
  <property name="CanGoPrevious" type="b" access="read"/>
  <property name="CanPlay" type="b" access="read"/>
  <property name="CanPause" type="b" access="read"/>
  <property name="CanSeek" type="b" access="read"/>
  <property name="CanControl" type="b" access="read"/>
</interface>
)";

// An object path element may hold only [A-Za-z0-9_]: every other byte, and
// "_" itself, becomes "_" and two hex digits, so that distinct ids never
// share a path.
QString trackPath(const std::string& id) {
  QString element;
  // Unsigned, so that a byte above 0x7f stays within two hex digits: 0xc3 gives "_c3", where a
  // sign-extended char would give eight digits.
  for (unsigned char c : id) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      element += QLatin1Char(static_cast<char>(c));
    } else {
      // The zero fill keeps each escape at one length: byte 0x0a followed by "b" gives "_0ab".
      // Unpadded it would be "_ab", the same as the single byte 0xab.
      element += QStringLiteral("_%1").arg(static_cast<unsigned>(c), 2, 16, QLatin1Char('0'));
    }
  }
  // An object path may not end in a slash, so an empty id needs an element too. A lone "_" belongs
  // to no other id, because an underscore in an id comes out as "_5f".
  if (element.isEmpty()) element = QStringLiteral("_");
  return kTrackPathPrefix + element;
}

bool has(const std::vector<MediaControl>& controls, MediaControl c) {
  return std::find(controls.begin(), controls.end(), c) != controls.end();
}

// The playing flag wins over the processing state: a player that is buffering with playing set
// shows "Playing". Without the flag, idle and completed show "Stopped", and loading, buffering and
// ready show "Paused".
QString playbackStatus(const MediaPlaybackState& state) {
  if (state.playing) return QStringLiteral("Playing");
  if (state.processingState == MediaProcessingState::idle || state.processingState == MediaProcessingState::completed) {
    return QStringLiteral("Stopped");
  }
  return QStringLiteral("Paused");
}

// None means "not a button", which lets handle() go on to the other methods. The match is exact,
// case included, as D-Bus member names are.
std::optional<MediaButton> buttonFor(const QString& member) {
  if (member == QLatin1String("Play")) return MediaButton::play;
  if (member == QLatin1String("Pause")) return MediaButton::pause;
  if (member == QLatin1String("PlayPause")) return MediaButton::playPause;
  if (member == QLatin1String("Stop")) return MediaButton::stop;
  if (member == QLatin1String("Next")) return MediaButton::next;
  if (member == QLatin1String("Previous")) return MediaButton::previous;
  return std::nullopt;
}

// The one object on the bus; it lives on the loop thread.
class MprisObject final : public QDBusVirtualObject {
 public:
  explicit MprisObject(QString connectionName) : connectionName_(std::move(connectionName)) {}

  QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }

  // Qt hands a virtual object its messages on the object's own thread.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // state_, item_ and onButton_ have no lock; this thread check, present in builds with
    // assertions, guards that rule.
    assert(QThread::currentThread() == thread() && "MPRIS message off the loop thread");
    return handle(message, connection);
  }

  // The object is already on the bus when this runs. Until then Identity is empty and a button
  // press is answered without effect.
  void start(const MediaSessionConfig& config, MediaSessionService::ButtonHandler onButton) {
    identity_ = QString::fromStdString(config.notificationChannelName);
    onButton_ = std::move(onButton);
  }

  void setState(const MediaPlaybackState& state) {
    // Taken before the assignment: playerProperties() reads the stored fields, so afterwards the
    // old values are gone and no difference could be found.
    const QVariantMap before = playerProperties();
    state_ = state;
    announceChanges(before, playerProperties());
  }

  void setItem(const std::optional<MediaItem>& item) {
    const QVariantMap before = playerProperties();
    item_ = item;
    announceChanges(before, playerProperties());
  }

 private:
  QVariantMap rootProperties() const {
    return {
        {QStringLiteral("CanQuit"), false},
        {QStringLiteral("CanRaise"), false},
        {QStringLiteral("HasTrackList"), false},
        {QStringLiteral("Identity"), identity_},
        {QStringLiteral("SupportedUriSchemes"), QStringList()},
        {QStringLiteral("SupportedMimeTypes"), QStringList()},
    };
  }

  QVariantMap metadata() const {
    QVariantMap m;
    // No item gives an empty map, so going from an item to none is announced as a change of
    // Metadata like any other.
    if (!item_) return m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPath(item_->id))));
    m.insert(QStringLiteral("xesam:title"), QString::fromStdString(item_->title));
    m.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(item_->artist)});
    m.insert(QStringLiteral("xesam:album"), QString::fromStdString(item_->album));
    // A length that is missing, zero or negative is left out, so clients see no length instead of
    // a wrong one. The count is already in microseconds, the unit MPRIS uses.
    if (item_->duration && item_->duration->count() > 0) {
      m.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(item_->duration->count()));
    }
    if (item_->artworkUrl && !item_->artworkUrl->empty()) {
      m.insert(QStringLiteral("mpris:artUrl"), QString::fromStdString(*item_->artworkUrl));
    }
    return m;
  }

  QVariantMap playerProperties() const {
    // Play and pause count as one ability: a playing state that lists only the pause control still
    // reports CanPlay and CanPause as true, so the two don't flip with each press.
    const bool transport = has(state_.controls, MediaControl::play) || has(state_.controls, MediaControl::pause);
    // Every value is derived afresh from state_ and item_, and the set of keys is the same on each
    // call, which announceChanges() relies on. Position is the one given with the last published
    // state. Rate and both its limits are 1.0, which tells clients that the speed is fixed.
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus(state_)},
        {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Volume"), 1.0},
        {QStringLiteral("Position"), static_cast<qlonglong>(state_.updatePosition.count())},
        {QStringLiteral("MinimumRate"), 1.0},
        {QStringLiteral("MaximumRate"), 1.0},
        {QStringLiteral("CanGoNext"), has(state_.controls, MediaControl::skipToNext)},
        {QStringLiteral("CanGoPrevious"), has(state_.controls, MediaControl::skipToPrevious)},
        {QStringLiteral("CanPlay"), transport},
        {QStringLiteral("CanPause"), transport},
        {QStringLiteral("CanSeek"), false},
        {QStringLiteral("CanControl"), true},
    };
  }

  // MPRIS announces every change but the position's, which clients follow
  // on their own.
  void announceChanges(const QVariantMap& before, const QVariantMap& after) {
    QVariantMap changed;
    // Walking `after` alone is enough, because both maps have the same keys. Publishing an equal
    // state again leaves `changed` empty and sends nothing.
    for (auto it = after.begin(); it != after.end(); ++it) {
      if (it.key() == QLatin1String("Position")) continue;
      if (before.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    }
    if (changed.isEmpty()) return;
    auto signal = QDBusMessage::createSignal(kObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
    // The arguments of PropertiesChanged are the interface, the new values, and the names of
    // properties changed without a value. The last list is empty because the values are always
    // sent along.
    signal << kPlayerInterface << changed << QStringList();
    // A publish call has no connection at hand, so the open one is looked up by its name.
    QDBusConnection(connectionName_).send(signal);
  }

  bool handle(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString iface = message.interface();
    const QString member = message.member();
    if (iface == kPropertiesInterface) return handleProperties(message, connection);
    // D-Bus lets a caller leave the interface out; the member name alone then decides, with the
    // player's methods tried before the root's.
    if (iface.isEmpty() || iface == kPlayerInterface) {
      if (auto button = buttonFor(member)) {
        // Into app code: the action reaches the player inside this call.
        async::QtEventLoop::dispatch([this, b = *button] {
          if (onButton_) onButton_(b);
        });
        // Answered after the handler has run, so a status change published by the handler goes out
        // ahead of this reply.
        return reply(message, connection, message.createReply());
      }
      if (member == QLatin1String("Seek") || member == QLatin1String("SetPosition")) {
        return reply(message, connection, message.createReply());  // CanSeek is false
      }
      if (member == QLatin1String("OpenUri")) {
        return reply(message, connection,
                     message.createErrorReply(QDBusError::NotSupported, QStringLiteral("Opening URIs is not supported")));
      }
    }
    if (iface.isEmpty() || iface == kRootInterface) {
      if (member == QLatin1String("Raise") || member == QLatin1String("Quit")) {
        return reply(message, connection, message.createReply());  // CanRaise and CanQuit are false
      }
    }
    // Tells QtDBus that the message was not handled here.
    return false;
  }

  bool handleProperties(const QDBusMessage& message, const QDBusConnection& connection) {
    const QList<QVariant> args = message.arguments();
    const QString member = message.member();
    // A call without arguments gives an empty name, which matches neither interface and leaves
    // `properties` unset.
    const QString iface = args.isEmpty() ? QString() : args.at(0).toString();
    std::optional<QVariantMap> properties;
    if (iface == kRootInterface) properties = rootProperties();
    if (iface == kPlayerInterface) properties = playerProperties();
    if (member == QLatin1String("GetAll") && args.size() == 1) {
      if (!properties) return reply(message, connection, unknownInterface(message, iface));
      return reply(message, connection, message.createReply(QVariant::fromValue(*properties)));
    }
    if (member == QLatin1String("Get") && args.size() == 2) {
      if (!properties) return reply(message, connection, unknownInterface(message, iface));
      const QString name = args.at(1).toString();
      if (!properties->contains(name)) {
        return reply(message, connection,
                     message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("No such property: ") + name));
      }
      // Get is declared to return a variant, hence the QDBusVariant wrapper; without it the bare
      // value would be sent with its own type. GetAll above returns the map itself.
      return reply(message, connection, message.createReply(QVariant::fromValue(QDBusVariant(properties->value(name)))));
    }
    // Refused before the interface or property name is looked at, so an unknown property gets the
    // same answer as a known one.
    if (member == QLatin1String("Set") && args.size() == 3) {
      return reply(message, connection,
                   message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("Properties are read-only")));
    }
    return reply(message, connection, message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Bad call")));
  }

  static QDBusMessage unknownInterface(const QDBusMessage& message, const QString& iface) {
    return message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("No such interface: ") + iface);
  }

  static bool reply(const QDBusMessage& message, const QDBusConnection& connection, const QDBusMessage& answer) {
    // A caller may mark its message as wanting no reply. The result is true all the same, because
    // the message has been dealt with.
    if (message.isReplyRequired()) connection.send(answer);
    return true;
  }

  QString connectionName_;
  QString identity_;
  MediaSessionService::ButtonHandler onButton_;
  MediaPlaybackState state_;
  std::optional<MediaItem> item_;
};

}  // namespace

// Keeps the Qt types out of the header. The connection name is kept because the destructor needs
// it to find and close the connection.
struct QtMprisMediaSessionService::Impl {
  QString connectionName;
  std::unique_ptr<MprisObject> object;
};

std::shared_ptr<QtMprisMediaSessionService> QtMprisMediaSessionService::connect() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return nullptr;
  // Each call gets a connection name of its own, "yosk-mpris-1", then "yosk-mpris-2". QtDBus hands
  // back the existing connection for a name already in use, so a shared name would tie two
  // services together.
  static std::atomic<int> connections{0};
  auto impl = std::make_unique<Impl>();
  impl->connectionName = QStringLiteral("yosk-mpris-%1").arg(++connections);
  // By address, read now: libdbus remembers the session bus address of its
  // first connection for the life of the process.
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), impl->connectionName);
  // Undoes whatever has been set up so far; resetting an object not yet created does nothing. A
  // failed connection also has to be closed by name, or QtDBus keeps its entry.
  const auto leave = [&] {
    impl->object.reset();
    QDBusConnection::disconnectFromBus(impl->connectionName);
  };
  if (!bus.isConnected()) {
    leave();
    return nullptr;
  }
  impl->object = std::make_unique<MprisObject>(impl->connectionName);
  if (!bus.registerVirtualObject(kObjectPath, impl->object.get(), QDBusConnection::SingleNode)) {
    leave();
    return nullptr;
  }
  // The object is in place before the name appears, so that a desktop that
  // sees the name can read it at once.
  for (const QString& name : {kBusName, kBusName + QStringLiteral(".instance%1").arg(::getpid())}) {
    // Without queueing, a name held elsewhere is refused at once and the loop moves on to the
    // instance name, for example "org.mpris.MediaPlayer2.yosk_zuv.instance4242" for process 4242.
    // Without replacement, a later program can't take the name over.
    const auto registered = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                             QDBusConnectionInterface::DontAllowReplacement);
    if (registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceRegistered) {
      // The constructor is private, so std::make_shared can't reach it. The name that was won goes
      // along, as the destructor must release that one.
      return std::shared_ptr<QtMprisMediaSessionService>(
          new QtMprisMediaSessionService(std::move(impl), name.toStdString()));
    }
  }
  // Both names were refused. The connection was given a raw pointer to the object, so it is
  // unregistered before leave() destroys it.
  bus.unregisterObject(kObjectPath);
  leave();
  return nullptr;
}

QtMprisMediaSessionService::QtMprisMediaSessionService(std::unique_ptr<Impl> impl, std::string busName)
    : impl_(std::move(impl)), busName_(std::move(busName)) {}

QtMprisMediaSessionService::~QtMprisMediaSessionService() {
  QDBusConnection bus(impl_->connectionName);
  // If the bus has gone away there is no name or object left to give back, and just the local
  // cleanup below remains.
  if (bus.isConnected()) {
    bus.interface()->unregisterService(QString::fromStdString(busName_));
    bus.unregisterObject(kObjectPath);
  }
  impl_->object.reset();
  QDBusConnection::disconnectFromBus(impl_->connectionName);
}

void QtMprisMediaSessionService::start(const MediaSessionConfig& config, ButtonHandler onButton) {
  impl_->object->start(config, std::move(onButton));
}

void QtMprisMediaSessionService::publishPlaybackState(const MediaPlaybackState& state) {
  impl_->object->setState(state);
}

void QtMprisMediaSessionService::publishMediaItem(const std::optional<MediaItem>& item) {
  impl_->object->setItem(item);
}

std::shared_ptr<MediaSessionService> connectDesktopMediaSessionService() {
  // Null from connect(), at whichever step it gave up, leads to the no-op service, so a caller
  // gets a usable service without a null check.
  if (auto mpris = QtMprisMediaSessionService::connect()) return mpris;
  logging::Log::info(kLogTag, "no session bus for MPRIS: the desktop's media controls stay off");
  return std::make_shared<NoOpMediaSessionService>();
}

}  // namespace yosk::player
