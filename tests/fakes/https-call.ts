// Requests to the fakes straight from Node, over HTTPS on loopback, trusting the fakes' test authority.
import { request } from 'node:https';

export interface Answer {
	status: number;
	headers: Record<string, string | string[] | undefined>;
	/** The body parsed as JSON, or its text when it is not JSON. */
	body: unknown;
}

/** Where the fakes listen, and the test authority's certificate. */
export interface Reach {
	port: number;
	ca: string;
}

export function callFakes(
	{ port, ca }: Reach,
	host: string,
	method: string,
	path: string,
	headers: Record<string, string> = {},
	body?: unknown
) {
	return new Promise<Answer>((done, fail) => {
		const text = body === undefined ? undefined : JSON.stringify(body);
		const req = request(
			{ host: '127.0.0.1', servername: host, port, method, path, ca, headers: { host: `${host}:${port}`, ...headers } },
			(res) => {
				const chunks: Buffer[] = [];
				res.on('data', (c: Buffer) => chunks.push(c));
				res.on('end', () => {
					const raw = Buffer.concat(chunks).toString();
					let parsed: unknown = raw;
					try {
						parsed = JSON.parse(raw);
					} catch {
						// a text answer
					}
					done({ status: res.statusCode ?? 0, headers: res.headers, body: parsed });
				});
			}
		);
		req.on('error', fail);
		req.end(text);
	});
}

/** A request to the Webflow Data API of the fakes (`path` after "/v2") with a site's token. */
export const callWebflow = (reach: Reach, method: string, path: string, token = 'wf-token-site-1', body?: unknown) =>
	callFakes(reach, 'webflow.localhost', method, `/v2${path}`, { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body);
