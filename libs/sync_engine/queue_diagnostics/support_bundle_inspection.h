#pragma once

// The queue diagnostics read the store's inspection of the latest support bundle.
#include "data_local/support_bundle/support_bundle_manifest.h"
