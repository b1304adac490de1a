// Austrian railway's onboard portal: position and the train's run with times of day.

// identifiers and platforms may come as numbers
function text(value) {
    return (value === undefined || value === null) ? undefined : String(value);
}

function parseGps(gps) {
    return {
        latitude: gps.Latitude,
        longitude: gps.Longitude,
        speed: gps.JSON ? gps.JSON.speed : undefined
    };
}

// minutes since midnight of a "HH:mm[:ss]" text, NaN when it isn't one
function minutesOfDay(text) {
    const m = /^(\d\d):(\d\d)/.exec(typeof text === "string" ? text : "");
    return m ? parseInt(m[1], 10) * 60 + parseInt(m[2], 10) : NaN;
}

function pad(n) {
    return (n < 10 ? "0" : "") + n;
}

// "YYYY-MM-DD" of a day number (days since the epoch, computed in UTC so the device's
// own zone plays no part)
function dateText(day) {
    const d = new Date(day * 86400000);
    return d.getUTCFullYear() + "-" + pad(d.getUTCMonth() + 1) + "-" + pad(d.getUTCDate());
}

const halfDay = 12 * 60;

// The portal gives only times of day. The run starts on the status date, or the day before
// when its first time lies more than half a day after the status time (a night train seen
// after midnight); every time earlier than the one before it starts a new day. An expected
// time lies on the day that puts it nearest to its scheduled time.
function parseJourney(info) {
    const statusTime = (info.latestStatus && info.latestStatus.dateTime) || "";
    const statusDate = /^(\d{4})-(\d\d)-(\d\d)/.exec(statusTime);
    let day = statusDate ? Math.round(Date.UTC(parseInt(statusDate[1], 10), parseInt(statusDate[2], 10) - 1, parseInt(statusDate[3], 10)) / 86400000) : NaN;
    const statusMinutes = minutesOfDay(statusTime.substr(11));

    const stations = info.stations || [];
    let previous = NaN;
    let first = true;

    function dated(scheduled, expected) {
        let result = {};
        let reference = minutesOfDay(scheduled);
        if (isNaN(reference)) {
            reference = minutesOfDay(expected);
        }
        if (isNaN(reference) || isNaN(day)) {
            return result;
        }
        if (first) {
            first = false;
            if (reference - statusMinutes > halfDay) {
                day -= 1;
            }
        } else if (reference < previous) {
            day += 1;
        }
        previous = reference;
        if (!isNaN(minutesOfDay(scheduled))) {
            result.scheduled = dateText(day) + "T" + scheduled;
        }
        const e = minutesOfDay(expected);
        if (!isNaN(e)) {
            let expectedDay = day;
            if (e - reference > halfDay) {
                expectedDay -= 1;
            } else if (reference - e > halfDay) {
                expectedDay += 1;
            }
            result.expected = dateText(expectedDay) + "T" + expected;
        }
        return result;
    }

    let section = {
        mode: "PublicTransport",
        route: {
            line: {
                name: info.trainType + " " + info.lineNumber,
                mode: "LongDistanceTrain"
            }
        },
        intermediateStops: []
    };
    for (const station of stations) {
        const arrival = station.arrival || {};
        const departure = station.departure || {};
        const arrivalTimes = dated(arrival.scheduled, arrival.forecast);
        const departureTimes = dated(departure.scheduled, departure.forecast);
        section.intermediateStops.push({
            stopPoint: {
                type: "Stop",
                name: station.name ? station.name.de : undefined,
                identifier: {
                    ibnr: text(station.id)
                }
            },
            scheduledArrivalTime: arrivalTimes.scheduled,
            expectedArrivalTime: arrivalTimes.expected,
            scheduledDepartureTime: departureTimes.scheduled,
            expectedDepartureTime: departureTimes.expected,
            expectedPlatform: text(station.track)
        });
    }
    return { sections: [section] };
}
