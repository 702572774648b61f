// A program whose resources resource_check must refuse, built twice: with resource_canary.rc,
// whose every checked value is wrong, and with no resources at all. Never run.
int main() {
    return 0;
}
