// One catalogue album with its tracks ("album/:id").
import QtQuick

CatalogDetailPage {}
