// Aegean in-flight portal: a list of position records, the latest one counts.

function parsePositions(records) {
    if (!Array.isArray(records) || records.length === 0) {
        return undefined;
    }
    let latest = records[0];
    let latestTime = Date.parse(latest.created_at);
    for (const record of records) {
        const time = Date.parse(record.created_at);
        if (!isNaN(time) && (isNaN(latestTime) || time > latestTime)) {
            latest = record;
            latestTime = time;
        }
    }

    let pos = {
        latitude: latest.latitude,
        longitude: latest.longitude,
        altitude: latest.altitude_meters,
        timestamp: latest.created_at
    };
    if (latest.speed_kilometers_per_hour !== null) {
        pos.speed = latest.speed_kilometers_per_hour;
    }
    if (latest.bearing_in_degree !== null) {
        pos.heading = latest.bearing_in_degree;
    }
    return pos;
}
