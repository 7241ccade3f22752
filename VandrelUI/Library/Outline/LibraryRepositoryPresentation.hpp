#pragma once

// The presentation texts live with the library window, which shares them with the rows.
#include "VandrelUI/Library/Window/LibraryRepositoryPresentation.hpp"
