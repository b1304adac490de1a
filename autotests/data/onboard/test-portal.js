// Portal script of the tests: each function shows one behaviour of the script runner.

// what arrived: the answer's coordinates, and its size as the speed
function position(answer) {
    return {
        latitude: answer.lat,
        longitude: answer.lon,
        speed: Array.isArray(answer) ? answer.length : Object.keys(answer).length
    };
}

// the answer is in the journey form already
function journey(answer) {
    return answer;
}

function numbers(answer) {
    return { latitude: "12.5", longitude: "n/a", speed: 7, heading: null, altitude: true };
}

function throwing(answer) {
    return { latitude: answer.no.such.member };
}

function looping(answer) {
    for (;;) {}
}

// the hook the test installs plays the watchdog firing during the run
function watched(answer) {
    watchdogHook.fire();
    for (let i = 0; i < 100000; ++i) {}
    return { latitude: 1, longitude: 2 };
}

// 10:00 UTC, 19:00 in Tokyo
function datedJourney(answer) {
    return {
        sections: [{
            mode: "PublicTransport",
            from: { type: "Stop", name: "Shinjuku", timezone: "Asia/Tokyo" },
            to: { type: "Stop", name: "Tokyo", timezone: "Asia/Tokyo" },
            scheduledDepartureTime: new Date(Date.UTC(2026, 11, 27, 10, 0)),
            scheduledArrivalTime: new Date(Date.UTC(2026, 11, 27, 10, 15))
        }]
    };
}

// one fix as the answer gives it
function fix(answer) {
    return { latitude: answer.lat, longitude: answer.lon, timestamp: answer.time };
}

// results that a careless script can build from an answer: each must end, and fast
function loopingGetter(answer) {
    return { sections: [], get latitude() { for (;;) {} } };
}

function loopingProxy(answer) {
    return new Proxy({}, {
        ownKeys() { for (;;) {} },
        get() { for (;;) {} }
    });
}

function longestArray(answer) {
    let sections = [];
    sections.length = 4294967295;
    return { sections: sections, latitude: 1 };
}

// 2^30 paths through 31 objects
function sharedParts(answer) {
    let part = { mode: "PublicTransport" };
    for (let i = 0; i < 30; ++i) {
        part = { left: part, right: part };
    }
    return part;
}

function deeplyNested(answer) {
    let part = {};
    for (let i = 0; i < 40; ++i) {
        part = { inner: part };
    }
    return { sections: [part], latitude: 1 };
}

// a result nested answer.levels levels deep: the result, its sections and the section are
// the first three
function nestedLevels(answer) {
    let part = {};
    for (let i = 4; i < answer.levels; ++i) {
        part = { inner: part };
    }
    return { sections: [{ mode: "PublicTransport", inner: part }], latitude: 1 };
}

function longText(answer) {
    return { sections: [{ mode: "PublicTransport", notes: ["x".repeat(16 * 1024 * 1024)] }], latitude: 1 };
}
