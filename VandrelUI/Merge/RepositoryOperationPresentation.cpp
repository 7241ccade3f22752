#include "VandrelUI/Merge/RepositoryOperationPresentation.hpp"

#include "moc_RepositoryOperationPresentation.cpp"
