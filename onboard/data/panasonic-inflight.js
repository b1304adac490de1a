// In-flight portal in two versions: v1 with coded coordinates, v2 with plain values.

// v1 coordinates: thousandths of a degree, values above 80000000 meaning negative ones
function coordinate(value) {
    let v = Number(value);
    if (v > 80000000) {
        v = -(v - 80000000);
    }
    return v / 1000;
}

function parseCurrentPositionV1(data) {
    return {
        latitude: coordinate(data.td_id_fltdata_present_position_latitude),
        longitude: coordinate(data.td_id_fltdata_present_position_longitude),
        speed: data.td_id_fltdata_ground_speed * 1.852, // knots
        heading: data.td_id_fltdata_true_heading,
        altitude: data.td_id_fltdata_altitude * 0.3048 // feet
    };
}

function parseCurrentPositionV2(data) {
    const coordinates = data.current_coordinates || {};
    return {
        latitude: coordinates.latitude,
        longitude: coordinates.longitude,
        speed: data.ground_speed_knots * 1.852,
        heading: data.true_heading_degree,
        altitude: data.altitude_feet * 0.3048,
        timestamp: data.current_utc_date + "T" + data.current_utc_time + "Z"
    };
}

function flightSection(flightNumber, from, to, distance) {
    return {
        mode: "PublicTransport",
        route: {
            line: {
                name: flightNumber,
                mode: "Air"
            }
        },
        from: from,
        to: to,
        distance: Math.round(distance * 1852) // nautical miles
    };
}

function parseFlightV1(data) {
    const from = {
        type: "Stop",
        identifier: {
            iata: data.td_id_fltdata_departure_baggage_id,
            icao: data.td_id_fltdata_departure_id
        },
        latitude: coordinate(data.td_id_fltdata_departure_latitude),
        longitude: coordinate(data.td_id_fltdata_departure_longitude),
        name: data.td_id_fltdata_departure_baggage_id
    };
    const to = {
        type: "Stop",
        identifier: {
            iata: data.td_id_fltdata_destination_baggage_id,
            icao: data.td_id_fltdata_destination_id
        },
        latitude: coordinate(data.td_id_fltdata_destination_latitude),
        longitude: coordinate(data.td_id_fltdata_destination_longitude),
        name: data.td_id_fltdata_destination_baggage_id
    };
    const flown = Math.max(Number(data.td_id_fltdata_distance_from_origin), Number(data.td_id_fltdata_distance_traveled));
    const distance = flown + Number(data.td_id_fltdata_distance_to_destination);
    return { sections: [flightSection(data.td_id_fltdata_flight_number, from, to, distance)] };
}

function pad(n) {
    return (n < 10 ? "0" : "") + n;
}

// The portal gives the expected arrival as a time of day only. Taken on the current date,
// an arrival after midnight would lie in the past; such a time (more than half a day before
// the portal's current time) belongs to the next day.
function arrivalTime(data) {
    const date = /^(\d{4})-(\d\d)-(\d\d)$/.exec(data.current_utc_date || "");
    const arrival = /^(\d\d):(\d\d)$/.exec(data.estimated_arrival_time_utc || "");
    if (!date || !arrival) {
        return undefined;
    }
    const now = /^(\d\d):(\d\d)/.exec(data.current_utc_time || "");
    let t = Date.UTC(parseInt(date[1], 10), parseInt(date[2], 10) - 1, parseInt(date[3], 10), parseInt(arrival[1], 10), parseInt(arrival[2], 10));
    if (now) {
        const current = Date.UTC(parseInt(date[1], 10), parseInt(date[2], 10) - 1, parseInt(date[3], 10), parseInt(now[1], 10), parseInt(now[2], 10));
        if (t < current - 12 * 3600000) {
            t += 24 * 3600000;
        }
    }
    const d = new Date(t);
    // no zone: the portal gives local time there
    return d.getUTCFullYear() + "-" + pad(d.getUTCMonth() + 1) + "-" + pad(d.getUTCDate())
        + "T" + pad(d.getUTCHours()) + ":" + pad(d.getUTCMinutes()) + ":00";
}

function parseFlightV2(data) {
    const departure = data.departure_coordinates || {};
    const destination = data.destination_coordinates || {};
    const from = {
        type: "Stop",
        identifier: {
            iata: data.departure_iata,
            icao: data.departure_icao
        },
        latitude: departure.latitude,
        longitude: departure.longitude,
        name: data.departure_iata
    };
    const to = {
        type: "Stop",
        identifier: {
            iata: data.destination_iata,
            icao: data.destination_icao
        },
        latitude: destination.latitude,
        longitude: destination.longitude,
        name: data.destination_iata
    };
    let section = flightSection(data.flight_number, from, to,
                                Number(data.distance_from_departure_nautical_miles) + Number(data.distance_to_destination_nautical_miles));
    section.expectedDepartureTime = data.takeoff_time_utc;
    section.expectedArrivalTime = arrivalTime(data);
    return { sections: [section] };
}
