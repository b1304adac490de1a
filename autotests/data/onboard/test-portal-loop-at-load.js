// A script that never finishes loading.
for (;;) {}

function position(answer) {
    return { latitude: 1, longitude: 2 };
}
