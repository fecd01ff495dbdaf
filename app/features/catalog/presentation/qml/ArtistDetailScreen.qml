// One artist with its tracks ("artist/:id"); the hero's cover is round.
import QtQuick

CatalogDetailPage {}
