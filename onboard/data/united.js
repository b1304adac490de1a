// In-flight portal of an airline: flight information with 12-hour clock texts.

const months = {
    Jan: 1, Feb: 2, Mar: 3, Apr: 4, May: 5, Jun: 6,
    Jul: 7, Aug: 8, Sep: 9, Oct: 10, Nov: 11, Dec: 12
};

function pad(n) {
    return (n < 10 ? "0" : "") + n;
}

// "27 December 2026 12:05 AM" as "2026-12-27T00:05:00", without zone: the airport's local
// time. Built from the matched parts; 12 AM is midnight and 12 PM noon.
function localTime(text) {
    const m = /(\d+) ([A-Z][a-z]+) (\d+) (\d+):(\d\d) (AM|PM)/.exec(typeof text === "string" ? text : "");
    if (!m) {
        return undefined;
    }
    const month = months[m[2].substr(0, 3)];
    let hour = parseInt(m[4], 10);
    if (month === undefined || hour < 1 || hour > 12) {
        return undefined;
    }
    hour = hour % 12 + (m[6] === "PM" ? 12 : 0);
    const year = parseInt(m[3], 10);
    return year + "-" + pad(month) + "-" + pad(parseInt(m[1], 10)) + "T" + pad(hour) + ":" + m[5] + ":00";
}

function parseJourney(session) {
    const flifo = session.flifo || {};
    return {
        sections: [{
            mode: "PublicTransport",
            route: {
                line: {
                    name: flifo.flightNumber,
                    mode: "Air"
                }
            },
            from: {
                type: "Stop",
                identifier: { iata: flifo.originAirportCode },
                name: flifo.originCity
            },
            to: {
                type: "Stop",
                identifier: { iata: flifo.destinationAirportCode },
                name: flifo.destinationCity
            },
            scheduledArrivalTime: localTime(flifo.scheduledArrivalTimeLocal),
            expectedArrivalTime: localTime(flifo.estimatedArrivalTimeLocal),
            scheduledDepartureTime: localTime(flifo.scheduledDepartureTimeLocal),
            expectedDepartureTime: localTime(flifo.actualDepartureTimeLocal),
            scheduledDeparturePlatform: flifo.departureGate,
            scheduledArrivalPlatform: flifo.arrivalGate
        }]
    };
}
