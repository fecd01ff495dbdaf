/*
 * Wraps a channel picker and a slot form, both plain C++ objects, for use from QML. The getters
 * read the wrapped object on each call and convert to Qt types, so no second copy of the state has
 * to be kept in step. Bindings refresh through the shared changed signal, and the invokables carry
 * input the other way. The form model can hand QML a picker model through pickerRequested, and
 * each model ends through its own finish, which takes the result or none.
 */
#pragma once
// The view models of the slot form sheet and of its channel picker sheet.
// Each completes its caller's future once: with the slot (or playlist), or
// with none when dismissed. Loop thread; QML calls enter through
// QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include "features/schedule/presentation/schedule_channel_picker.h"
#include "features/schedule/presentation/schedule_entry_form.h"

namespace yosk::widgets {
// Only references to it appear in this header, so a forward declaration is enough.
class QmlLocalizations;
}

namespace yosk::schedule {

// Owns its picker, which therefore goes with the model; the container and the localizations come
// in by reference.
class ScheduleChannelPickerModel : public QObject {
  Q_OBJECT
  // "progress", "libraryFailed", "list" or "emptyLibrary".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(bool searching READ searching NOTIFY changed)
  // Each {title, rows: [{id, name, subtitle, selected, saving, enabled, trailing,
  // preview: {icon, tooltip, pressable}}]}; trailing is "", "spinner", "empty" or
  // "equaliser", the preview's icon "play", "spinner" or "stop".
  Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool searchProgress READ searchProgress NOTIFY changed)
  Q_PROPERTY(QString searchError READ searchError NOTIFY changed)
  // "", "progress" or "button", with the button's label.
  Q_PROPERTY(QString footerKind READ footerKind NOTIFY changed)
  Q_PROPERTY(QString footerLabel READ footerLabel NOTIFY changed)
  Q_PROPERTY(QString nothingFound READ nothingFound NOTIFY changed)

 public:
  using Done = std::function<void(std::optional<channels::Playlist>)>;
  // `goToLibrary` runs after the sheet closed for "Go to Library".
  ScheduleChannelPickerModel(di::ProviderContainer& container, const std::string& chosenChannelId,
                             widgets::QmlLocalizations& l10n, std::optional<logging::ScopedAppLogger> logger,
                             Done done, std::function<void()> goToLibrary, QObject* parent = nullptr);
  ~ScheduleChannelPickerModel() override;

  QString body() const;
  // This and the other inline getters dereference picker_ without a check, so picker_ has to be
  // set before QML reads a property and stay set as long as it can.
  bool searching() const { return picker_->view().searching; }
  QVariantList sections() const;
  // Shares its name with the signal message(const QString&), so taking the address of either, as
  // connect does, needs QOverload or a cast to pick one.
  QString message() const { return QString::fromStdString(picker_->view().message); }
  bool searchProgress() const { return picker_->view().searchProgress; }
  QString searchError() const { return QString::fromStdString(picker_->view().searchError); }
  QString footerKind() const;
  QString footerLabel() const { return QString::fromStdString(picker_->view().footer.label); }
  QString nothingFound() const { return QString::fromStdString(picker_->view().nothingFound); }

  Q_INVOKABLE void setText(const QString& text);
  Q_INVOKABLE void select(const QString& id);
  Q_INVOKABLE void loadMore();
  Q_INVOKABLE void retrySearch();
  Q_INVOKABLE void togglePreview(const QString& id);
  Q_INVOKABLE void dismiss();
  Q_INVOKABLE void goToLibrary();

 signals:
  void changed();
  void message(const QString& text);
  // The sheet is done; QML closes it.
  void closed();

 private:
  void finish(std::optional<channels::Playlist> playlist);

  std::unique_ptr<ScheduleChannelPicker> picker_;
  Done done_;
  std::function<void()> goToLibrary_;
};

// Holds the form by value but the container and the localizations by reference, so both have to
// outlive the model.
class ScheduleEntryFormModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool editing READ editing CONSTANT)
  Q_PROPERTY(bool seasonal READ seasonal NOTIFY changed)
  // Seven {label, selected}, Monday first.
  Q_PROPERTY(QVariantList days READ days NOTIFY changed)
  Q_PROPERTY(QString startText READ startText NOTIFY changed)
  Q_PROPERTY(QString endText READ endText NOTIFY changed)
  Q_PROPERTY(int startMinute READ startMinute NOTIFY changed)
  Q_PROPERTY(int endMinute READ endMinute NOTIFY changed)
  Q_PROPERTY(bool overnight READ overnight NOTIFY changed)
  Q_PROPERTY(bool channelChosen READ channelChosen NOTIFY changed)
  Q_PROPERTY(QString channelText READ channelText NOTIFY changed)
  Q_PROPERTY(int seasonStartDay READ seasonStartDay NOTIFY changed)
  Q_PROPERTY(int seasonStartMonth READ seasonStartMonth NOTIFY changed)
  Q_PROPERTY(int seasonEndDay READ seasonEndDay NOTIFY changed)
  Q_PROPERTY(int seasonEndMonth READ seasonEndMonth NOTIFY changed)
  // "", "notSelectable" or "wrapsYear".
  Q_PROPERTY(QString seasonNote READ seasonNote NOTIFY changed)
  Q_PROPERTY(QStringList monthOptions READ monthOptions NOTIFY changed)
  Q_PROPERTY(bool volumeEnabled READ volumeEnabled NOTIFY changed)
  Q_PROPERTY(int volume READ volume NOTIFY changed)
  Q_PROPERTY(bool shuffle READ shuffle NOTIFY changed)
  Q_PROPERTY(bool valid READ valid NOTIFY changed)

 public:
  using Done = std::function<void(std::optional<ScheduleEntry>)>;
  ScheduleEntryFormModel(di::ProviderContainer& container, const ScheduleEntryFormArgs& args,
                         widgets::QmlLocalizations& l10n, std::optional<logging::ScopedAppLogger> logger, Done done,
                         std::function<void()> goToLibrary, QObject* parent = nullptr);
  ~ScheduleEntryFormModel() override;

  // The property is CONSTANT and has no notify signal, so a binding does not look again: the
  // form's mode must stay the same for the life of the model.
  bool editing() const { return form_.editing(); }
  bool seasonal() const { return form_.seasonal(); }
  QVariantList days() const;
  // The text and the number for QML come from the same minute of the form, so the two cannot
  // disagree.
  QString startText() const { return QString::fromStdString(clockText(form_.startMinute())); }
  QString endText() const { return QString::fromStdString(clockText(form_.endMinute())); }
  int startMinute() const { return form_.startMinute(); }
  int endMinute() const { return form_.endMinute(); }
  bool overnight() const { return form_.overnight(); }
  // An empty channel id stands for no channel chosen.
  bool channelChosen() const { return !form_.channelId().empty(); }
  QString channelText() const;
  // A season bound is one number, month * 100 + day: 1231 gives day 31 by % 100 and month 12 by /
  // 100, and 131 is 31 January.
  int seasonStartDay() const { return form_.season().seasonStartMd % 100; }
  int seasonStartMonth() const { return form_.season().seasonStartMd / 100; }
  int seasonEndDay() const { return form_.season().seasonEndMd % 100; }
  int seasonEndMonth() const { return form_.season().seasonEndMd / 100; }
  QString seasonNote() const;
  QStringList monthOptions() const;
  bool volumeEnabled() const { return form_.volume().has_value(); }
  // Reads 0 both without a volume and for a volume of 0; volumeEnabled tells the two apart.
  int volume() const { return form_.volume().value_or(0); }
  bool shuffle() const { return form_.shuffle(); }
  bool valid() const { return form_.valid(); }

  Q_INVOKABLE void toggleDay(int weekday);
  Q_INVOKABLE void setStart(int hour, int minute);
  Q_INVOKABLE void setEnd(int hour, int minute);
  Q_INVOKABLE void setSeasonal(bool seasonal);
  // The flag picks which end of the season changes; the day and the month of one end arrive in
  // separate calls.
  Q_INVOKABLE void setSeasonDay(bool start, int day);
  Q_INVOKABLE void setSeasonMonth(bool start, int month);
  Q_INVOKABLE void setVolumeEnabled(bool enabled);
  // Takes a double from the slider while volume is read back as an int, so a fractional position
  // does not come back to QML.
  Q_INVOKABLE void slideVolume(double value);
  Q_INVOKABLE void setShuffle(bool shuffle);
  Q_INVOKABLE void submit();
  Q_INVOKABLE void dismiss();
  // Emits pickerRequested with a picker over the current channel.
  Q_INVOKABLE void openPicker();

 signals:
  void changed();
  // Carries a plain QObject pointer; QML reaches the picker through its properties and invokables.
  void pickerRequested(QObject* picker);
  void closed();

 private:
  void finish(std::optional<ScheduleEntry> entry);
  double playerLevel() const;

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  std::optional<logging::ScopedAppLogger> logger_;
  // Declared after the container, localizations and logger, so it is built after them and
  // destroyed before them.
  ScheduleEntryForm form_;
  Done done_;
  std::function<void()> goToLibrary_;
  // Shared rather than a plain bool, so that a callback holding a copy of the pointer can still
  // read the flag once the model is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::schedule
