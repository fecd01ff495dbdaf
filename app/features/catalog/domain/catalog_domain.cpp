// The catalogue's values are header-only; this keeps the module a library.
#include "features/catalog/domain/catalog_models.h"
#include "features/catalog/domain/catalog_repository.h"
