// In-flight portal of an airline group: one answer holds position and flight.

function parsePosition(flight) {
    return {
        latitude: flight.lat,
        longitude: flight.lon,
        speed: flight.groundSpeed * 1.852, // knots
        heading: flight.heading,
        altitude: flight.altitude * 0.3048 // feet
    };
}

// "HH:mm" as minutes
function durationMinutes(text) {
    const m = /^(\d+):(\d\d)$/.exec(text);
    return m ? parseInt(m[1], 10) * 60 + parseInt(m[2], 10) : NaN;
}

function pad(n) {
    return (n < 10 ? "0" : "") + n;
}

// Moves a local time text ("YYYY-MM-DDTHH:mm[:ss]" and whatever zone suffix it has) by
// some minutes. The clock fields are computed as if in UTC, so the device's own time zone
// plays no part; the suffix stays as it was.
function shiftTime(text, minutes) {
    const m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d))?(.*)$/.exec(text);
    if (!m || isNaN(minutes)) {
        return undefined;
    }
    const t = new Date(Date.UTC(parseInt(m[1], 10), parseInt(m[2], 10) - 1, parseInt(m[3], 10),
                                parseInt(m[4], 10), parseInt(m[5], 10) + minutes, m[6] ? parseInt(m[6], 10) : 0));
    return t.getUTCFullYear() + "-" + pad(t.getUTCMonth() + 1) + "-" + pad(t.getUTCDate())
        + "T" + pad(t.getUTCHours()) + ":" + pad(t.getUTCMinutes()) + ":" + pad(t.getUTCSeconds()) + m[7];
}

function airport(a) {
    return {
        type: "Stop",
        identifier: { iata: a.code },
        latitude: a.lat,
        longitude: a.lon,
        name: a.code
    };
}

function parseJourney(flight) {
    const orig = flight.orig || {};
    const dest = flight.dest || {};
    return {
        sections: [{
            mode: "PublicTransport",
            route: {
                line: {
                    name: flight.flightNumber,
                    mode: "Air"
                }
            },
            from: airport(orig),
            to: airport(dest),
            distance: Math.round(flight.distDest * 1852), // nautical miles
            scheduledArrivalTime: dest.localTimeAtArrival,
            expectedDepartureTime: shiftTime(orig.localTime, -durationMinutes(flight.elapsedFlightTime)),
            expectedArrivalTime: shiftTime(dest.localTime, durationMinutes(flight.timeDest))
        }]
    };
}
