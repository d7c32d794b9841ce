// The router's error hook: an error while loading a route goes to the console; the error page shows the router's
// own message ("Not Found", "Internal Error").
import type { HandleClientError } from '@sveltejs/kit';

export const handleError: HandleClientError = ({ error }) => {
	console.error(error);
};
