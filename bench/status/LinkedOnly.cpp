// The floor for vm201ctl's start alone: a program that loads the same shared libraries
// (Qt Core and all it pulls in) and does nothing else.
int main() {
    return 0;
}
