/*
 * Builds the two settings page models with the card models they embed, and ties the life of the
 * cards to that of the page. The cards are made first, because a page takes their pointers in its
 * constructor, and become children of the page once it exists. They read from the container given
 * to the factory, which must outlive the page, as must the localizations.
 */
#include "features/settings/presentation/settings_screen_factory.h"

#include "core/logging/logging_providers.h"
#include "features/downloads/presentation/binding/bound_storage_card_source.h"
#include "features/downloads/presentation/storage_card_model.h"
#include "features/reporting/presentation/diagnostics_model.h"
#include "features/settings/presentation/settings_card_models.h"
#include "features/support/presentation/support_session_model.h"

namespace yosk::settings {

namespace {

// What the storage cards read as `downloads`: its `storage` model, over the
// container's capacity controller and track cache.
class StorageCardHolder : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* storage READ storage CONSTANT)

 public:
  // source_ is declared before storage_, so the model is handed a source that is already built.
  StorageCardHolder(di::ProviderContainer& container, widgets::QmlLocalizations& l10n, QObject* parent)
      : QObject(parent),
        source_(container),
        storage_(new downloads::StorageCardModel(source_, container.read(logging::deviceRuntimeLoggerProvider), l10n,
                                                 this)) {}
  // The model works over source_, a member. Left to ~QObject as a child, it would be deleted after
  // source_ is gone, so it goes here, while the source still lives.
  ~StorageCardHolder() override { delete storage_; }
  QObject* storage() const { return storage_; }

 private:
  downloads::BoundStorageCardSource source_;
  downloads::StorageCardModel* storage_;
};

}  // namespace

std::unique_ptr<SettingsScreenModel> makeSettingsScreenModel(di::ProviderContainer& player,
                                                             widgets::QmlLocalizations& l10n,
                                                             SettingsScreenOptions options) {
  // Owns the cards until the page exists, so an exception on the way deletes those already made.
  auto holder = std::make_unique<QObject>();
  SettingsScreenCards cards;
  cards.storage = new StorageCardHolder(player, l10n, holder.get());
  // The launcher pointer is copied before options is moved into the page below. With no launcher
  // the callback answers false and never follows a null pointer.
  cards.diagnostics = new reporting::DiagnosticsModel(
      player, l10n, [launcher = options.launcher] { return launcher && openPrivacyPolicy(*launcher); }, holder.get());
  cards.support = new support::SupportSessionModel(player, l10n, holder.get());
  auto model = std::make_unique<SettingsScreenModel>(player, l10n, std::move(options), cards);
  // The cards go with the page.
  holder.release()->setParent(model.get());
  return model;
}

std::unique_ptr<HostSettingsScreenModel> makeHostSettingsScreenModel(di::ProviderContainer& host,
                                                                     widgets::QmlLocalizations& l10n,
                                                                     HostSettingsNavigation navigation) {
  auto holder = new StorageCardHolder(host, l10n, nullptr);
  auto model = std::make_unique<HostSettingsScreenModel>(host, l10n, std::move(navigation), holder);
  holder->setParent(model.get());
  return model;
}

}  // namespace yosk::settings

#include "settings_screen_factory.moc"
