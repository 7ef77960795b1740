#include "StoreReadiness.h"

// The Windows credential manager stores and deletes for the signed-in user without ever asking.
StoreReadiness credentialStoreReadiness(std::chrono::milliseconds)
{
    return StoreReadiness::Ready;
}
