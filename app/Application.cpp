/*
 * Keeps owned objects in insertion order; each leaves the list before it is deleted.
 */
#include "Application.h"

TApplication::~TApplication() {
    while (!FComponents.empty()) {
        QObject* component = FComponents.back();
        FComponents.pop_back();
        delete component;
    }
}

void TApplication::InsertComponent(QObject* component) {
    FComponents.push_back(component);
}
