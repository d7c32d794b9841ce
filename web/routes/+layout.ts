// Every route is built ahead as a static shell and rendered only in the webview.
export const prerender = true;
export const ssr = false;
export const trailingSlash = 'never';
