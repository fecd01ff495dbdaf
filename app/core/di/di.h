#pragma once
// Everything a feature needs to declare, override and read providers.
#include "core/di/any_provider.h"
#include "core/di/async_provider.h"
#include "core/di/async_value.h"
#include "core/di/family.h"
#include "core/di/notifier_provider.h"
#include "core/di/provider.h"
#include "core/di/provider_container.h"
